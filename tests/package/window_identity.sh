#!/usr/bin/env bash
# In a real X window (Xvfb) the game's window carries the desktop id as its
# X11 class, so docks match it with the launcher, and shows its own icon.
#   window_identity.sh GAME SCRATCH_DIR
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
. "$here/common.sh"
game="$1"
work="$2"
need Xvfb xvfb
need xprop x11-utils
need xwininfo x11-utils
rm -rf "$work"
mkdir -p "$work"

pids=()
cleanup() { for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; wait "$p" 2>/dev/null || true; done; }
trap cleanup EXIT

# -displayfd picks a free display and tells us which.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
pids+=($!)
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || fail "Xvfb did not start: $(cat "$work/xvfb.log")"
export DISPLAY=":$(head -1 "$work/display")"
unset WAYLAND_DISPLAY

printf 'wait 0.5\n' >"$work/run.script"
env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy KAVREL_GEO_URL=http://127.0.0.1:9/json \
    "$game" --data-dir "$work/data" --renderer software --script "$work/run.script" \
    >"$work/game.out" 2>"$work/game.err" &
game_pid=$!
pids+=($game_pid)

window=""
for _ in $(seq 100); do
    window=$(xwininfo -root -tree 2>/dev/null | awk '/"Kavrel 2048"/ {print $1; exit}')
    [ -n "$window" ] && break
    kill -0 $game_pid 2>/dev/null || fail "the game ended early: $(tail -5 "$work/game.err")"
    sleep 0.1
done
[ -n "$window" ] || fail "no window titled Kavrel 2048"

class=$(xprop -id "$window" WM_CLASS)
echo "$class" | grep -q '"com.kavrel.Game2048"' || fail "window class is $class"
xprop -id "$window" -notype 32c _NET_WM_ICON >"$work/icon.txt"
icon=$(cut -c1-200 "$work/icon.txt" | head -1)
# The property holds width, height, then pixels: the 128 px icon.
echo "$icon" | grep -Eq '_NET_WM_ICON = 128, 128,' || fail "no 128 px window icon: $icon"
echo "window class and icon set"
