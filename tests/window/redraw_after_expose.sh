#!/usr/bin/env bash
# The game in a real X window on a private Xvfb display: the window is
# unmapped and mapped again (on X without a compositor that leaves it
# empty until the program draws it again), and must show the game again
# without any input. Skips (77) when Xvfb, xdotool or ImageMagick is missing.
set -u
game=$1
resources=${2:-}
for tool in Xvfb xdotool import convert; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
# No backing store: an uncovered window is empty until its program draws.
# -displayfd lets Xvfb take a free display itself: tests running side by
# side cannot pick the same number and talk to each other's server.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 800x900x24 -nolisten tcp -bs >"$work/xvfb.log" 2>&1 &
xvfb=$!
game_pid=
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  [ -n "${KEEP_SHOTS:-}" ] && cp "$work"/*.png "$work"/*.log "$KEEP_SHOTS"/ 2>/dev/null; rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "skip: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
export DISPLAY=":$(head -1 "$work/display")"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "skip: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }

# A returning player: the splash leads to the play scene, which stands still.
mkdir -p "$work/data"
printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
  '<plist version="1.0"><dict><key>KEY_COMPLETE_GAME</key><true/></dict></plist>' >"$work/data/settings.plist"
args=(--data-dir "$work/data" --size 432x768 --renderer software --seed 1)
[ -n "$resources" ] && args+=(--resources "$resources")
env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$game" "${args[@]}" >"$work/game.log" 2>&1 &
game_pid=$!

# The window's centre pixel, as the X server shows it ("r,g,b").
centre() {
  import -window "$1" "$work/shot.png" 2>/dev/null || return 1
  convert "$work/shot.png" -format '%[fx:int(255*p{216,384}.r)],%[fx:int(255*p{216,384}.g)],%[fx:int(255*p{216,384}.b)]' info: 2>/dev/null
}
is_black() { [ "$1" = "0,0,0" ] || [ -z "$1" ]; }
# Waits up to 10 s for the shown pixel to leave black.
wait_drawn() {
  for _ in $(seq 100); do
    c=$(centre "$1")
    is_black "$c" || { echo "$c"; return 0; }
    sleep 0.1
  done
  return 1
}

wid=
for _ in $(seq 100); do
  wid=$(xdotool search --pid "$game_pid" 2>/dev/null | head -1)
  [ -n "$wid" ] && break
  kill -0 "$game_pid" 2>/dev/null || { echo "FAIL: the game exited"; cat "$work/game.log"; exit 1; }
  sleep 0.1
done
[ -n "$wid" ] || { echo "FAIL: no window appeared"; cat "$work/game.log"; exit 1; }
first=$(wait_drawn "$wid") || { echo "FAIL: the window never showed the game"; exit 1; }
# Past the splash and the first tiles' growth: nothing animates any more,
# so nothing but the uncovering itself can make the game draw.
sleep 3
before=$(centre "$wid")

xdotool windowunmap --sync "$wid"
xdotool windowmap --sync "$wid"
again=$(wait_drawn "$wid") || { echo "FAIL: the window stayed black after it was mapped again (before: $before)"; exit 1; }
[ "$again" = "$before" ] || { echo "FAIL: shows $again after being uncovered, $before before"; exit 1; }
echo "ok: first drawn $first, $before before and after being uncovered"

kill -TERM "$game_pid"
wait "$game_pid"
code=$?
game_pid=
[ "$code" -eq 0 ] || { echo "FAIL: exit code $code after SIGTERM"; cat "$work/game.log"; exit 1; }
