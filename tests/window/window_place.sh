#!/usr/bin/env bash
# The game's window on a private Xvfb display: the next start opens the
# window where it was and as large as it was when the game closed. Skips (77)
# when Xvfb or xdotool is missing.
set -u
game=$1
for tool in Xvfb xdotool; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
work=$(mktemp -d)
# -displayfd lets Xvfb take a free display itself: tests running side by
# side cannot pick the same number and talk to each other's server.
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 1024x900x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
game_pid=
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "skip: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
export DISPLAY=":$(head -1 "$work/display")"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "skip: Xvfb did not start"; exit 77; }
mkdir -p "$work/data"
printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
  '<plist version="1.0"><dict><key>KEY_COMPLETE_GAME</key><true/></dict></plist>' >"$work/data/settings.plist"

start() {
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$game" --data-dir "$work/data" --renderer software "$@" \
    >>"$work/game.log" 2>&1 &
  game_pid=$!
  wid=
  for _ in $(seq 100); do
    wid=$(xdotool search --pid "$game_pid" 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || { echo "FAIL: no window appeared"; cat "$work/game.log"; exit 1; }
}
stop() {
  kill -TERM "$game_pid"
  wait "$game_pid"
  local code=$?
  game_pid=
  [ "$code" -eq 0 ] || { echo "FAIL: exit code $code"; cat "$work/game.log"; exit 1; }
}
# "WxH" of the window, waiting up to 5 s for it to become $1.
size_is() {
  local got=
  for _ in $(seq 50); do
    got=$(xdotool getwindowgeometry "$wid" | awk '/Geometry/ {print $2}')
    [ "$got" = "$1" ] && return 0
    sleep 0.1
  done
  echo "FAIL: window is $got, wanted $1"
  exit 1
}


# No window manager: the window is exactly where and as large as asked.
start --size 500x640
size_is 500x640
sleep 1
xdotool windowmove --sync "$wid" 60 70
sleep 0.5
stop
grep -q '<key>desktop_window</key>' "$work/data/settings.plist" || { echo "FAIL: the window's place was not kept"; cat "$work/data/settings.plist"; exit 1; }

start
size_is 500x640
pos=$(xdotool getwindowgeometry "$wid" | awk '/Position/ {print $2}')
[ "$pos" = "60,70" ] || { echo "FAIL: reopened at $pos, not 60,70"; exit 1; }
stop

echo "ok: the window reopened where it was and as large as it was"
