#!/usr/bin/env bash
# Smoke test of the Windows window: dacbench-sim.exe under wine64 on wine's
# own windows platform, in an X server (Xvfb) of its own. The window appears
# with its caption, a real click on "Output ramp now" starts the ramp on
# channel 0 of the simulated board, and dacctl-sim.exe, another process on
# the same board, reads it back running with the window's ramp; a screenshot
# of the screen is saved as OUT.png.
#
#   smoke-wine.sh BIN_DIR WINEPREFIX OUT.png
#
# WINEPREFIX is the run's own (made on the first run): a headless wine and
# one on a display must not share a wineserver.
set -uo pipefail
bin=$(realpath "${1:?usage: smoke-wine.sh BIN_DIR WINEPREFIX OUT.png}")
prefix=${2:?usage: smoke-wine.sh BIN_DIR WINEPREFIX OUT.png}
out=${3:?usage: smoke-wine.sh BIN_DIR WINEPREFIX OUT.png}

wine=$(command -v wine64 || command -v /usr/lib/wine/wine64) || {
    echo "smoke-wine: wine64 is missing"
    exit 77
}
for cmd in Xvfb xdotool; do
    command -v "$cmd" >/dev/null || {
        echo "smoke-wine: $cmd is missing"
        exit 77
    }
done
wineserver=$(dirname "$wine")/wineserver
[ -x "$wineserver" ] || wineserver=wineserver
mkdir -p "$prefix" "$(dirname "$out")"
WINEPREFIX=$(realpath "$prefix")
export WINEPREFIX WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
unset QT_QPA_PLATFORM WINEQT_QPA_PLATFORM
# A board of this run's own.
export DACBENCH_SIM_BOARD="smoke-wine-$$"

# A free display number: the first without a lock file.
display=99
while [ -e "/tmp/.X${display}-lock" ]; do display=$((display + 1)); done
export DISPLAY=:$display
Xvfb "$DISPLAY" -screen 0 1280x1024x24 -nolisten tcp -noreset >/dev/null 2>&1 &
xvfb=$!
# shellcheck disable=SC2317 # called by the trap
cleanup() {
    "$wineserver" -k 2>/dev/null
    kill "$xvfb" 2>/dev/null
    rm -f "$WINEPREFIX/drive_c/users/"*/AppData/Local/dacbench/sim-"$DACBENCH_SIM_BOARD"*
}
trap cleanup EXIT
for _ in $(seq 100); do
    xdotool getdisplaygeometry >/dev/null 2>&1 && break
    sleep 0.1
done

"$wine" wineboot -i >/dev/null 2>&1
"$wineserver" -w

"$wine" "$bin/dacbench-sim.exe" --clean >/dev/null 2>&1 &
disown # ended by wineserver -k, without a word from the shell
window=$(timeout 120 xdotool search --sync --onlyvisible --name '^Form1$' | head -n 1)
[ -n "$window" ] || {
    echo "smoke-wine: the window did not appear"
    exit 1
}
echo "smoke-wine: the window appeared with its caption, Form1"
xdotool windowmove "$window" 0 0 windowfocus --sync "$window" 2>/dev/null
sleep 1

# The client area is 918 x 428; whatever the X window holds around it (a
# frame and caption wine draws when no window manager does) is above and to
# the sides. "Output ramp now" is at 495,312 (121 x 41) in the client area.
eval "$(xdotool getwindowgeometry --shell "$window")"
# shellcheck disable=SC2153 # WIDTH and HEIGHT come from xdotool
border=$(((WIDTH - 918) / 2))
top=$((HEIGHT - 428 - border))
xdotool mousemove --window "$window" $((border + 555)) $((top + 332)) click 1
sleep 2

status=$("$wine" "$bin/dacctl-sim.exe" status 0 --decode | tr -d '\r')
echo "smoke-wine: dacctl-sim.exe status 0 --decode: $status"
failed=0
case "$status" in
"channel 0: running"*"ramp 5000 60000 500 100 50"*) ;;
*)
    echo "smoke-wine: the click did not start the window's ramp on the board"
    failed=1
    ;;
esac

if "$wine" "$bin/screengrab.exe" "$("$wine" winepath -w "$out" 2>/dev/null | tr -d '\r')"; then
    echo "smoke-wine: screenshot in $out"
else
    echo "smoke-wine: no screenshot"
    failed=1
fi
exit $failed
