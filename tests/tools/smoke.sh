#!/usr/bin/env bash
# Starts the real program on a virtual display, finds its main window by its
# caption, closes it as a person would, and expects a clean exit: once with
# the main window alone, once with the log and health windows open too
# (closing the main window ends the program whatever else is open).
# Usage (under xvfb-run): smoke.sh PROGRAM CLOSEWINDOW
set -u
program="$1"
closewindow="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

fail() {
    echo "FAIL: $*"
    kill "$pid" 2>/dev/null
    exit 1
}

# Starts the program and sets pid and window (its main window).
start() {
    # The desktop platform, whatever the environment chose for the other tests.
    QT_QPA_PLATFORM=xcb "$program" 2>"$work/stderr" &
    pid=$!
    window="$(timeout 30 xdotool search --sync --onlyvisible --name '^Vornalis$' | head -n 1)"
    [ -n "$window" ] || fail "no window called Vornalis appeared"
}

# Waits for a visible window of that caption.
appears() {
    timeout 30 xdotool search --sync --onlyvisible --name "$1" >/dev/null || fail "no window called $1 appeared"
}

# Closes the main window and expects the program to end with exit code 0.
close_and_expect_end() {
    "$closewindow" "$window"
    for _ in $(seq 1 100); do
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill -0 "$pid" 2>/dev/null && fail "the program did not end when its main window was closed ($1)"
    wait "$pid"
    status=$?
    if [ "$status" -ne 0 ]; then
        cat "$work/stderr"
        fail "exit code $status ($1)"
    fi
}

start
geometry="$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')"
echo "found window $window, $geometry"
[ "$geometry" = "1093x498" ] || fail "the window's client area is $geometry, not 1093x498"
close_and_expect_end "main window alone"
[ -e "$work/Default.RFSwitchConfig" ] && fail "start-up created a configuration file"

# Again with the log window (debug panel, bShowLog) and the health window
# (F2) open. The clicks come first: without a window manager the other
# windows open over the main window's top-left corner.
start
xdotool mousemove --window "$window" 1010 487 click 1  # v Debugger Details v
sleep 0.5
xdotool mousemove --window "$window" 440 467 click 1   # bShowLog
appears '^Form1$'
xdotool windowfocus "$window"
xdotool key F2
appears '^Vornalis: relay health$'
close_and_expect_end "log and health windows open"
echo "PASS: started, found and closed, also with the log and health windows open"
