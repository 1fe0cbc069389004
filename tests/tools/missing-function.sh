#!/usr/bin/env bash
# Starts the program with a card library that lacks one of the four driver
# functions first on the library path: the loader must refuse it at start.
# Usage: missing-function.sh PROGRAM STUB_FOLDER
set -u
program="$1"
stub="$2"
err="$(mktemp)"
trap 'rm -f "$err"' EXIT
LD_LIBRARY_PATH="$stub" QT_QPA_PLATFORM=offscreen timeout 30 "$program" --version >/dev/null 2>"$err"
code=$?
if [ "$code" -ne 0 ] && [ "$code" -ne 124 ] && grep -q "WriteOutputBit" "$err"; then
    echo "refused to start (exit $code): $(head -n 1 "$err")"
    echo "1 passed, 0 failed"
    exit 0
fi
echo "FAIL: started with a library that lacks WriteOutputBit (exit $code): $(cat "$err")"
echo "0 passed, 1 failed"
exit 1
