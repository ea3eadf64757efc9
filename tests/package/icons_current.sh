#!/usr/bin/env bash
# The committed icons must be what the asset generator draws from their
# description now, and the window icon among the resources the 128 px one.
#   icons_current.sh ASSETGEN SOURCE_DIR SCRATCH_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
assetgen="$1"
src="$2"
work="$3"
rm -rf "$work"
mkdir -p "$work"
"$assetgen" --assets "$src/tools/assetgen/assets" --icons "$work" >"$work/assetgen.log" 2>&1 ||
    fail "assetgen: $(cat "$work/assetgen.log")"
diff -r "$work/hicolor" "$src/data/icons/hicolor" >/dev/null ||
    fail "data/icons differ from what assetgen draws; run tools/assetgen/regenerate.sh"
cmp -s "$src/Resources/icon.png" "$src/data/icons/hicolor/128x128/apps/com.kavrel.Game2048.png" ||
    fail "Resources/icon.png is not the 128 px application icon"
echo "icons current"
