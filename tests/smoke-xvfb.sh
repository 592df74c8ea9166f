#!/usr/bin/env bash
# Smoke test: dacbench-sim in a real X server. Starts Xvfb, opens the window,
# clicks "start DAC 2", moves the read panel's spinner to channel 2 and clicks
# "Read Configuration", all with real X input, and saves a screenshot of the
# window. Usage: smoke-xvfb.sh BIN_DIR OUT.png
set -euo pipefail
bin=$1 out=$2

for cmd in Xvfb xdotool; do
    command -v "$cmd" >/dev/null || { echo "smoke: $cmd is missing"; exit 77; }
done

# A free display number: the first without a lock file.
display=99
while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
export DISPLAY=:$display
unset QT_QPA_PLATFORM

Xvfb "$DISPLAY" -screen 0 1024x600x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
app=
cleanup() {
    [ -n "$app" ] && kill "$app" 2>/dev/null || true
    kill "$xvfb" 2>/dev/null || true
}
trap cleanup EXIT

for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done

"$bin/dacbench-sim" &
app=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
[ -n "$window" ] || { echo "smoke: the window did not appear"; exit 1; }
# With no window manager the window is undecorated and gets no focus by itself.
xdotool windowmove "$window" 0 0 windowfocus --sync "$window"
sleep 0.5

# start DAC 2 sits at 832,120 (75 x 25); UpDown1's up arrow at 8+353,8+32
# (16 x 10); Read Configuration at 8+8,8+24 (131 x 33).
xdotool mousemove --window "$window" 870 132 click 1
sleep 0.2
xdotool mousemove --window "$window" 369 44 click 1 sleep 0.2 click 1
sleep 0.2
xdotool mousemove --window "$window" 80 40 click 1
sleep 0.5

"$bin/screengrab" "$out" "$window"
kill -0 "$app" || { echo "smoke: dacbench-sim died"; exit 1; }
echo "smoke: screenshot in $out"
