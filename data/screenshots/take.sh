#!/usr/bin/env bash
# Takes the software-centre screenshots from the game itself, headless, on a
# fixed seed so they come out the same each time.
#   data/screenshots/take.sh [path/to/kavrel2048]
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
game="${1:-$here/../../build/kavrel2048}"
data="$(mktemp -d)"
trap 'rm -rf "$data"' EXIT
moves=""
for m in left down right down left up right down left down right down left down; do
    moves+="swipe $m"$'\n'"wait 0.3"$'\n'
done
KAVREL_GEO_URL=http://127.0.0.1:9/json SDL_AUDIODRIVER=dummy "$game" --headless --seed 2048 --size 720x1280 --data-dir "$data" --script - 2>"$data/log" <<SCRIPT || { cat "$data/log" >&2; exit 1; }
# past the splash and the first-start tutorial
wait 12
tap-node letPlayButton
wait 0.6
$moves
wait 1
screenshot $here/play.png
tap-node menuButton
wait 0.8
screenshot $here/menu.png
tap-node btnKeepGoing
wait 0.6
resize 1280 720
wait 0.6
screenshot $here/landscape.png
SCRIPT
echo "screenshots written to $here"
