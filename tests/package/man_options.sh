#!/usr/bin/env bash
# The manual page must describe every option and environment variable the
# game's --help names, so the two cannot drift apart.
#   man_options.sh GAME MANPAGE
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
need groff groff-base
help=$("$1" --help 2>&1) || fail "--help failed"
# groff itself rather than man: man also takes its cache and locale into the
# run, which made this check fail now and then under a parallel ctest.
page=$(groff -man -Tascii -P-cbou -rLL=200n "$2" 2>/dev/null) || fail "the man page does not render"
missing=()
for word in $(echo "$help" | grep -oE -- '--[a-z][a-z-]*|KAVREL_[A-Z_]+|XDG_[A-Z_]+' | sort -u); do
    # A here-string, not a pipe: grep -q stops at the first match, and under
    # pipefail the writer's SIGPIPE would count as a miss.
    grep -qF -- "$word" <<<"$page" || missing+=("$word")
done
[ ${#missing[@]} -eq 0 ] || fail "the man page does not describe ${missing[*]}"
echo "the man page covers every option --help names"
