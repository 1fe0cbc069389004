#!/usr/bin/env bash
# Starts the real program on a virtual display, finds its main window by its
# caption, closes it as a person would, and expects a clean exit.
# Usage (under xvfb-run): smoke.sh PROGRAM CLOSEWINDOW
set -u
program="$1"
closewindow="$2"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

# The desktop platform, whatever the environment chose for the other tests.
QT_QPA_PLATFORM=xcb "$program" 2>"$work/stderr" &
pid=$!
window="$(timeout 30 xdotool search --sync --onlyvisible --name '^Vornalis$' | head -n 1)"
if [ -z "$window" ]; then
    echo "FAIL: no window called Vornalis appeared"
    kill "$pid" 2>/dev/null
    exit 1
fi
geometry="$(xdotool getwindowgeometry "$window" | sed -n 's/.*Geometry: //p')"
echo "found window $window, $geometry"
if [ "$geometry" != "1093x498" ]; then
    echo "FAIL: the window's client area is $geometry, not 1093x498"
    kill "$pid" 2>/dev/null
    exit 1
fi
"$closewindow" "$window"
for _ in $(seq 1 100); do
    kill -0 "$pid" 2>/dev/null || break
    sleep 0.1
done
if kill -0 "$pid" 2>/dev/null; then
    echo "FAIL: the program did not end when its window was closed"
    kill "$pid"
    exit 1
fi
wait "$pid"
status=$?
if [ "$status" -ne 0 ]; then
    echo "FAIL: exit code $status"
    cat "$work/stderr"
    exit 1
fi
if [ -e "$work/Default.RFSwitchConfig" ]; then
    echo "FAIL: start-up created a configuration file"
    exit 1
fi
echo "PASS: started, found and closed"
