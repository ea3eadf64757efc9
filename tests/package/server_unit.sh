#!/usr/bin/env bash
# Installs the server's component of the build tree into a scratch root and
# checks its systemd unit there with systemd-analyze.
#   server_unit.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
need systemd-analyze systemd
build="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
DESTDIR="$work/root" cmake --install "$build" --component server >"$work/install.log" ||
    fail "cmake --install --component server failed: $(tail -5 "$work/install.log")"
conf=$(find "$work/root" -path '*/kavrel2048-server/server.conf' | head -1)
[ -n "$conf" ] || fail "no server.conf installed"
# The shipped settings are all comments: the server takes them as they are.
bin=$(find "$work/root" -path '*/bin/kavrel2048-server' | head -1)
"$bin" --config "$conf" --db "sqlite:$work/check.db" user list >/dev/null 2>"$work/conf.err" ||
    fail "the shipped server.conf is refused: $(cat "$work/conf.err")"
# The logrotate snippet parses (a debug run changes nothing).
snippet=$(find "$work/root" -path '*/logrotate.d/kavrel2048-server' | head -1)
[ -n "$snippet" ] || fail "no logrotate snippet installed"
if command -v logrotate >/dev/null 2>&1; then
    out=$(logrotate --debug --state "$work/logrotate.state" "$snippet" 2>&1) || fail "logrotate: $out"
    if echo "$out" | grep -q '^error:'; then fail "logrotate: $out"; fi
fi
check_server_unit "$work/root"
