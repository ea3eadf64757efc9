#!/usr/bin/env bash
# The game's window on a private 1366 x 768 Xvfb display, under a real
# window manager (openbox) and without one:
# - the first start fits the screen, frame and all, so the whole board shows;
# - a remembered place off every screen, or larger than it, still fits;
# - stopped and started again, the window comes back exactly where it was,
#   run after run (the frame must not push it further each time);
# - a maximised or fullscreen window opens so again, and keeps its normal place;
#   F11 there and back leaves it where it was;
# - a second start raises the running window and exits 0;
# - without a window manager F11 still fills the screen, and F11 again gives
#   the window back as it was.
# Skips (77) when Xvfb, xdotool, xprop, xwininfo or openbox is missing.
set -u
game=$1
for tool in Xvfb xdotool xprop xwininfo openbox; do
  command -v "$tool" >/dev/null || { echo "skip: $tool is not installed"; exit 77; }
done
W=1366
H=768
work=$(mktemp -d)
exec 3>"$work/display"
Xvfb -displayfd 3 -screen 0 ${W}x${H}x24 -nolisten tcp >"$work/xvfb.log" 2>&1 &
xvfb=$!
game_pid=
wm=
cleanup() {
  [ -n "$game_pid" ] && kill "$game_pid" 2>/dev/null && wait "$game_pid" 2>/dev/null
  [ -n "$wm" ] && kill "$wm" 2>/dev/null && wait "$wm" 2>/dev/null
  kill "$xvfb" 2>/dev/null
  wait "$xvfb" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() {
  echo "FAIL: $*"
  cat "$work/game.log"
  exit 1
}
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.1; done
[ -s "$work/display" ] || { echo "skip: Xvfb did not start"; cat "$work/xvfb.log"; exit 77; }
export DISPLAY=":$(head -1 "$work/display")"
for _ in $(seq 50); do xdotool getdisplaygeometry >/dev/null 2>&1 && break; sleep 0.1; done
xdotool getdisplaygeometry >/dev/null 2>&1 || { echo "skip: Xvfb did not start"; exit 77; }

data=$work/data
fresh() {
  rm -rf "$data"
  mkdir -p "$data"
  printf '%s\n' '<?xml version="1.0" encoding="UTF-8"?>' \
    "<plist version=\"1.0\"><dict><key>KEY_COMPLETE_GAME</key><true/>$1</dict></plist>" >"$data/settings.plist"
}
start() {
  env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$game" --data-dir "$data" --renderer software "$@" \
    >>"$work/game.log" 2>&1 &
  game_pid=$!
  wid=
  for _ in $(seq 100); do
    wid=$(xdotool search --onlyvisible --pid "$game_pid" 2>/dev/null | head -1)
    [ -n "$wid" ] && break
    sleep 0.1
  done
  [ -n "$wid" ] || fail "no window appeared"
  # The window manager frames it and the game fits it to the frame.
  sleep 1.5
}
stop() {
  kill -TERM "$game_pid"
  wait "$game_pid"
  local code=$?
  game_pid=
  [ "$code" -eq 0 ] || fail "exit code $code"
}
# X Y W H of the window's inside (xdotool's position counts a window
# manager's frame twice), and T L B R of its frame.
inside() { xwininfo -id "$wid" | awk '/Absolute upper-left X/ {x = $NF} /Absolute upper-left Y/ {y = $NF}
  /Width:/ {w = $NF} /Height:/ {h = $NF} END {print x, y, w, h}'; }
frame() {
  xprop -id "$wid" _NET_FRAME_EXTENTS 2>/dev/null | sed -n 's/.*= \(.*\)/\1/p' | tr -d ',' |
    awk '{print ($3 ? $3 : 0), ($1 ? $1 : 0), ($4 ? $4 : 0), ($2 ? $2 : 0)}'
}
# The window, frame and all, lies on the screen.
on_screen() {
  read -r x y w h <<<"$(inside)"
  read -r t l b r <<<"$(frame)"
  [ -n "$t" ] || { t=0; l=0; b=0; r=0; }
  if [ $((x - l)) -lt 0 ] || [ $((y - t)) -lt 0 ] || [ $((x + w + r)) -gt $W ] || [ $((y + h + b)) -gt $H ]; then
    fail "$1: the window ($w x $h at $x,$y, frame $t $l $b $r) does not fit the ${W} x ${H} screen"
  fi
}
setting() { grep -A1 "<key>$1</key>" "$data/settings.plist" | tail -1 | sed 's/^[[:space:]]*//'; }

openbox --config-file /dev/null >"$work/wm.log" 2>&1 &
wm=$!
for _ in $(seq 50); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break; sleep 0.1; done

# The default size is the whole height of this screen: it must shrink to
# leave room for the title bar.
fresh ""
start
on_screen "first start"
stop

# Run after run in the same place and size.
fresh "<key>desktop_window</key><string>200,100,432,600</string>"
start
first=$(inside)
stop
for run in 2 3; do
  start
  [ "$(inside)" = "$first" ] || fail "run $run opened at $(inside), run 1 at $first"
  stop
done

# Remembered on a larger or a second screen that is gone.
for place in "5000,5000,432,768" "-3000,200,432,600" "100,100,1600,1200"; do
  fresh "<key>desktop_window</key><string>$place</string>"
  start
  on_screen "remembered at $place"
  stop
done

# Maximised: opens maximised and remembers the normal place, not the full one.
fresh "<key>desktop_window</key><string>60,70,432,600</string><key>desktop_maximized</key><true/>"
start
read -r x y w h <<<"$(inside)"
read -r t l b r <<<"$(frame)"
[ "$w" -eq $((W - l - r)) ] || fail "not maximised: $w x $h at $x,$y"
stop
[ "$(setting desktop_window)" = "<string>60,70,432,600</string>" ] ||
  fail "the normal place became $(setting desktop_window)"
[ "$(setting desktop_maximized)" = "<true/>" ] || fail "maximised was not kept"

# Fullscreen: opens covering the screen.
fresh "<key>desktop_window</key><string>60,70,432,600</string><key>desktop_fullscreen</key><true/>"
start
[ "$(inside)" = "0 0 $W $H" ] || fail "fullscreen opened as $(inside)"
stop
[ "$(setting desktop_window)" = "<string>60,70,432,600</string>" ] ||
  fail "the place before fullscreen became $(setting desktop_window)"

# F11 there and back leaves the window where it was.
fresh "<key>desktop_window</key><string>200,100,432,600</string>"
start
before=$(inside)
xdotool windowfocus --sync "$wid" key F11
sleep 1.5
[ "$(inside)" = "0 0 $W $H" ] || fail "F11 under the window manager gave $(inside)"
xdotool windowfocus --sync "$wid" key F11
sleep 1.5
[ "$(inside)" = "$before" ] || fail "F11 twice moved the window from $before to $(inside)"
stop

# A second start raises the first, minimised, and exits 0 without touching its data.
fresh "<key>desktop_window</key><string>60,70,432,600</string>"
start
first_pid=$game_pid
xdotool windowminimize "$wid"
for _ in $(seq 50); do xdotool search --onlyvisible --pid "$first_pid" >/dev/null 2>&1 || break; sleep 0.1; done
xdotool search --onlyvisible --pid "$first_pid" >/dev/null 2>&1 && fail "the window could not be minimised"
sleep 0.5
before=$(md5sum <"$data/settings.plist")
timeout 20 env -u SDL_VIDEODRIVER SDL_AUDIODRIVER=dummy "$game" --data-dir "$data" >"$work/second.log" 2>&1
code=$?
[ "$code" -eq 0 ] || { cat "$work/second.log"; fail "the second start exited $code"; }
for _ in $(seq 50); do xdotool search --onlyvisible --pid "$first_pid" >/dev/null 2>&1 && break; sleep 0.1; done
xdotool search --onlyvisible --pid "$first_pid" >/dev/null 2>&1 || fail "the running window was not raised"
[ "$(md5sum <"$data/settings.plist")" = "$before" ] || fail "the second start wrote the first one's settings"
stop

kill "$wm"
wait "$wm" 2>/dev/null
wm=

# No window manager: F11 fills the screen, F11 again gives the window back.
fresh "<key>desktop_window</key><string>60,70,432,600</string>"
start
before=$(inside)
xdotool windowfocus --sync "$wid" key F11
sleep 1.5
[ "$(inside)" = "0 0 $W $H" ] || fail "F11 without a window manager left the window at $(inside)"
xdotool windowfocus --sync "$wid" key F11
sleep 1
[ "$(inside)" = "$before" ] || fail "F11 again gave $(inside), not $before"
stop

echo "ok: the window fits, stays put, comes back maximised or fullscreen, is raised, and F11 works alone"
