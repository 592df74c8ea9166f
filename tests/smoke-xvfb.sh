#!/usr/bin/env bash
# Smoke test: dacbench-sim in a real X server, recording its session with
# --trace. Starts Xvfb, opens the window, clicks "Init Global Tick" and
# "start DAC 2", moves the read panel's spinner to channel 2 and clicks "Read
# Configuration", sends a raw write the board refuses, clicks "stop DAC 2",
# all with real X input, and saves a screenshot of the window (OUT.png); then
# opens the request log with Ctrl+L and the board monitor with Ctrl+B, and
# saves their screenshots too (OUT-request-log.png, OUT-board-monitor.png).
# The session's transcript (OUT.pcap) is read back with tshark after the
# program is killed: it is written through.
# Usage: smoke-xvfb.sh BIN_DIR OUT.png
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

log_png=${out%.png}-request-log.png
monitor_png=${out%.png}-board-monitor.png
trace=${out%.png}.pcap
rm -f "$trace"
"$bin/dacbench-sim" --trace "$trace" &
app=$!
window=$(timeout 20 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
[ -n "$window" ] || { echo "smoke: the window did not appear"; exit 1; }
# With no window manager the window is undecorated and gets no focus by itself.
xdotool windowmove "$window" 0 0 windowfocus --sync "$window"
sleep 0.5

# Init Global Tick sits at 720,72 (89 x 25); start DAC 2 at 832,120 (75 x
# 25); UpDown1's up arrow at 8+353,8+32 (16 x 10); Read Configuration at
# 8+8,8+24 (131 x 33); the write field at 8+8,120+76 (457 x 21), WriteButton
# at 8+8,120+32 (131 x 25); stop DAC 2 at 832,152 (75 x 25).
xdotool mousemove --window "$window" 764 84 click 1
sleep 0.2
xdotool mousemove --window "$window" 870 132 click 1
sleep 0.2
xdotool mousemove --window "$window" 369 44 click 1 sleep 0.2 click 1
sleep 0.2
xdotool mousemove --window "$window" 80 40 click 1
sleep 0.2
# One byte with value 0 is a ramp of the wrong length: the board stalls.
xdotool mousemove --window "$window" 200 206 click 1 key ctrl+a type 01
xdotool mousemove --window "$window" 80 164 click 1
sleep 0.2
xdotool mousemove --window "$window" 870 164 click 1
sleep 0.5

"$bin/screengrab" "$out" "$window"
kill -0 "$app" || { echo "smoke: dacbench-sim died"; exit 1; }
echo "smoke: screenshot in $out"

xdotool key --window "$window" ctrl+l
log=$(timeout 20 xdotool search --sync --onlyvisible --name '^Request log: simulated board$' |
      head -n 1)
[ -n "$log" ] || { echo "smoke: Ctrl+L opened no request log"; exit 1; }
xdotool windowmove "$log" 0 0 windowraise "$log"
sleep 0.5
"$bin/screengrab" "$log_png" "$log"
echo "smoke: request log's screenshot in $log_png"

# Qt gives a key to the window it takes to be active: on a busy machine that
# can still be the request log when Ctrl+B arrives, so the key is sent again
# until the monitor shows (a second Ctrl+B only raises it).
monitor=
for _ in 1 2 3 4 5; do
    xdotool windowfocus --sync "$window" key --window "$window" ctrl+b
    monitor=$(timeout 5 xdotool search --sync --onlyvisible \
              --name '^Board monitor: simulated board$' | head -n 1) || true
    [ -n "$monitor" ] && break
done
[ -n "$monitor" ] || { echo "smoke: Ctrl+B opened no board monitor"; exit 1; }
xdotool windowmove "$monitor" 0 0 windowraise "$monitor"
sleep 1
"$bin/screengrab" "$monitor_png" "$monitor"
echo "smoke: board monitor's screenshot in $monitor_png"

# Killed, not closed: every request it finished is in the transcript.
kill -KILL "$app"
wait "$app" 2>/dev/null || true
app=
if command -v tshark >/dev/null; then
    # The window's own five requests; the board monitor's reads follow.
    got=$(tshark -r "$trace" -Y 'usb.urb_type == 0x53' -T fields -E separator=, \
          -e usb.setup.wValue -e usb.setup.wIndex 2>/dev/null | sed -n 1,5p | tr '\n' ' ')
    want="0x8000,400 0x0001,2 0x0000,2 0x0000,0 0x0002,2 "
    [ "$got" = "$want" ] || { echo "smoke: the transcript holds '$got', not '$want'"; exit 1; }
    statuses=$(tshark -r "$trace" -Y 'usb.urb_type == 0x43' -T fields -e usb.urb_status \
               2>/dev/null | sed -n 1,5p | tr '\n' ' ')
    [ "$statuses" = "0 0 0 -32 0 " ] || { echo "smoke: statuses '$statuses'"; exit 1; }
    echo "smoke: the session's transcript in $trace reads back with tshark"
fi
