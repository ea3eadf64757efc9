#!/usr/bin/env bash
# Installs the build tree with `cmake --install` into a DESTDIR under the
# /usr prefix, checks the tree and runs the installed game headless from it.
#   cmake_install.sh BUILD_DIR SCRATCH_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
build="$1"
work="$2"
rm -rf "$work"
mkdir -p "$work"
root="$work/root"
DESTDIR="$root" cmake --install "$build" --prefix /usr >"$work/install.log" ||
    fail "cmake --install failed: $(tail -5 "$work/install.log")"

# GNUInstallDirs' default layout; the binary must not be a link back into the
# build tree, and the resources must be real copies.
bin="$root/usr/bin/kavrel2048"
res="$root/usr/share/kavrel2048/Resources"
[ -f "$bin" ] && [ ! -L "$bin" ] || fail "no usr/bin/kavrel2048"
[ -d "$res" ] && [ ! -L "$res" ] || fail "no usr/share/kavrel2048/Resources"
for f in layouts/SplashScreen.layout ipadhd/main.plist fonts/UTM\ AVO.TTF sound/sfx_move.mp3 icon.png; do
    [ -f "$res/$f" ] || fail "no $f in the installed Resources"
done
check_desktop_files "$root" usr/share
# Only the game is installed: no test, benchmark or developer tool.
extra=$(find "$root/usr/bin" -type f ! -name kavrel2048)
[ -z "$extra" ] || fail "more than the game installed: $extra"

run_installed "$bin" "$work"
echo "cmake --install: tree complete, runs headless"
