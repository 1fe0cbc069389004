#!/usr/bin/env bash
# Checks the Debian package as it would be installed: extracts it into a
# scratch root and runs the installed program from there.
# Usage: installed.sh PACKAGE.deb
set -u
deb="$1"
work="$(mktemp -d)"
pid=
cleanup() {
    if [ -n "$pid" ]; then kill "$pid" 2>/dev/null; fi
    rm -rf "$work"
}
trap cleanup EXIT

failures=0
fail() {
    echo "FAIL: $*"
    failures=$((failures + 1))
}
pass() {
    echo "ok: $*"
}

root="$work/root"
dpkg-deb -x "$deb" "$root" || { echo "FAIL: cannot extract $deb"; exit 1; }
version="$(dpkg-deb -f "$deb" Version)"
program="$root/usr/bin/vornalis"
libdir="$(ls -d "$root"/usr/lib/*/vornalis 2>/dev/null | head -n 1)"
[ -x "$program" ] || { echo "FAIL: no executable usr/bin/vornalis in the package"; exit 1; }
[ -f "$libdir/libhalvex.so" ] || { echo "FAIL: no usr/lib/<multiarch>/vornalis/libhalvex.so in the package"; exit 1; }

# Nothing of the build may be found instead of the installed files.
unset LD_LIBRARY_PATH

# The library is found through a RUNPATH relative to the program, and that
# resolves to the packaged copy.
dynamic="$(readelf -d "$program")"
if grep -q '(RUNPATH).*\$ORIGIN/' <<<"$dynamic" && ! grep -q '(RPATH)' <<<"$dynamic"; then
    pass "RUNPATH relative to the program, no RPATH"
else
    fail "expected a \$ORIGIN RUNPATH and no RPATH:"; grep -E 'RPATH|RUNPATH' <<<"$dynamic"
fi
resolved="$(ldd "$program" | sed -n 's/^[[:space:]]*libhalvex\.so => \([^ ]*\).*/\1/p')"
if [ "$(realpath -m "$resolved")" = "$(realpath "$libdir/libhalvex.so")" ]; then
    pass "libhalvex.so resolves to the packaged copy"
else
    fail "libhalvex.so resolves to '$resolved'"
fi

# Runs the installed program with no display at all; fills out, err and code.
run_without_display() {
    env -u DISPLAY -u WAYLAND_DISPLAY QT_QPA_PLATFORM=xcb timeout 30 "$program" "$@" \
        >"$work/out" 2>"$work/err"
    code=$?
    out="$(cat "$work/out")"
    err="$(cat "$work/err")"
}

run_without_display --version
if [ "$code" -eq 0 ] && [ "$out" = "Vornalis $version" ] && [ -z "$err" ]; then
    pass "--version prints 'Vornalis $version'"
else
    fail "--version: exit $code, stdout '$out', stderr '$err'"
fi

run_without_display --help
if [ "$code" -eq 0 ] && [ "$(head -n 1 "$work/out")" = "Usage: vornalis [options] [FILE]" ] &&
   grep -q -- '--version' "$work/out" && [ -z "$err" ]; then
    pass "--help prints the usage"
else
    fail "--help: exit $code, stdout '$out', stderr '$err'"
fi

for args in "--bogus" "one.RFSwitchConfig two.RFSwitchConfig"; do
    # shellcheck disable=SC2086 # the words are separate arguments
    run_without_display $args
    if [ "$code" -eq 2 ] && [ -z "$out" ] && [ "$(wc -l <"$work/err")" -eq 1 ]; then
        pass "'$args' ends with exit code 2 and one line: $err"
    else
        fail "'$args': exit $code, stdout '$out', stderr '$err'"
    fi
done

# Starts the installed program offscreen in the scratch folder with the
# card's trace on, waits until the trace holds a line matching PATTERN, then
# ends it. Further arguments go to the program.
trace="$work/trace"
start_and_wait_for() {
    local pattern="$1"
    shift
    rm -f "$trace"
    (cd "$work" && exec env QT_QPA_PLATFORM=offscreen XDG_DATA_HOME="$work/data" HALVEX_SIM_TRACE="$trace" HALVEX_SIM_SETTLE_MS=0 \
        timeout 60 "$program" "$@" >"$work/run.out" 2>&1) &
    pid=$!
    local seen=1
    for _ in $(seq 1 200); do
        if grep -q "$pattern" "$trace" 2>/dev/null; then
            seen=0
            break
        fi
        kill -0 "$pid" 2>/dev/null || break
        sleep 0.1
    done
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
    pid=
    return $seen
}

if start_and_wait_for '^SetupPorts '; then
    pass "the installed program started on its card library (SetupPorts traced)"
else
    fail "no SetupPorts call in the card's trace; program said:"; cat "$work/run.out"
fi

# A configuration file named on the command line drives its positions.
printf '[Relay 2]\r\nSelPosition=3\r\n' >"$work/bench.RFSwitchConfig"
if start_and_wait_for '^WriteOutputBit .*status=0 ' bench.RFSwitchConfig; then
    pass "a configuration file on the command line drives the switches"
else
    fail "no WriteOutputBit call after loading a file; program said:"; cat "$work/run.out"
fi

# A library earlier on LD_LIBRARY_PATH is taken before the packaged one: a
# library that cannot be loaded there stops the program.
mkdir -p "$work/card"
: >"$work/card/libhalvex.so"
LD_LIBRARY_PATH="$work/card" "$program" --version >"$work/out" 2>"$work/err"
code=$?
if [ "$code" -ne 0 ] && grep -q "libhalvex.so" "$work/err"; then
    pass "LD_LIBRARY_PATH comes before the packaged library"
else
    fail "LD_LIBRARY_PATH=$work/card: exit $code, stderr '$(cat "$work/err")'"
fi

desktop="$(ls "$root"/usr/share/applications/*.desktop)"
if desktop-file-validate "$desktop"; then
    pass "desktop-file-validate $(basename "$desktop")"
else
    fail "desktop-file-validate $(basename "$desktop")"
fi
metainfo="$(ls "$root"/usr/share/metainfo/*.metainfo.xml)"
if appstreamcli validate --no-net "$metainfo"; then
    pass "appstreamcli validate $(basename "$metainfo")"
else
    fail "appstreamcli validate $(basename "$metainfo")"
fi
# Configuration files have their MIME type, by name and by content, and a
# double-click opens them with the program: shared-mime-info's and the
# desktop entries' databases are built over the installed copy, as the
# packages' triggers build them on a system.
mimetype="application/x-vornalis-rfswitchconfig"
share="$root/usr/share"
XDG_DATA_DIRS="$share" update-mime-database "$share/mime" && update-desktop-database "$share/applications" ||
    fail "update-mime-database or update-desktop-database on the installed copy"
mkdir -p "$work/files"
printf '[Relay 2]\r\nSelPosition=3\r\n' >"$work/files/bench.RFSwitchConfig"
printf '\xef\xbb\xbf[Options]\r\nbAnimated=1\r\n[Relay 1]\r\nRelayLabel=Antenna\r\n' >"$work/files/saved-without-extension"
printf 'Shopping list\n' >"$work/files/notes.txt"
query() {
    XDG_DATA_DIRS="$share:/usr/share" XDG_DATA_HOME="$work/no-user-data" XDG_CONFIG_HOME="$work/no-user-config" \
        XDG_CURRENT_DESKTOP= xdg-mime query "$@" 2>/dev/null
}
for file in bench.RFSwitchConfig saved-without-extension notes.txt; do
    expected="$mimetype"
    [ "$file" = notes.txt ] && expected="text/plain"
    found="$(query filetype "$work/files/$file")"
    [ "$found" = "$expected" ] && pass "xdg-mime: $file is $found" || fail "xdg-mime: $file is '$found', not $expected"
done
opener="$(query default "$mimetype")"
if [ "$opener" = "$(basename "$desktop")" ] && grep -q '^Exec=vornalis %f$' "$desktop"; then
    pass "$mimetype opens with $opener, the file as its argument"
else
    fail "$mimetype opens with '$opener'; $(grep '^Exec=' "$desktop")"
fi

icon="$(sed -n 's/^Icon=//p' "$desktop")"
for size in 48 128; do
    png="$root/usr/share/icons/hicolor/${size}x${size}/apps/$icon.png"
    if file "$png" | grep -q "PNG image data, $size x $size,"; then
        pass "icon $icon, $size px"
    else
        fail "icon $png: $(file "$png")"
    fi
done
[ -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ] && pass "icon $icon, scalable" ||
    fail "no scalable icon $icon.svg"

manpage="$root/usr/share/man/man1/vornalis.1.gz"
if [ -f "$manpage" ]; then
    page="$(zcat "$manpage")"
    missing=()
    # Words as the page's source spells them (groff escapes its dashes).
    for word in '\-\-help' '\-\-version' HALVEX_SIM_TRACE HALVEX_SIM_ABSENT Default.RFSwitchConfig 'EXIT STATUS' \
                'SCPI COMMANDS' 'STATus:QUEStionable:ENABle' '*ESE' 'DIAGnostic:JOURnal?' 'Save writes no options'; do
        grep -qF -- "$word" <<<"$page" || missing+=("$word")
    done
    [ "${#missing[@]}" -eq 0 ] && pass "manual page documents options, environment, files, exit codes, SCPI" ||
        fail "manual page lacks: ${missing[*]}"
else
    fail "no manual page"
fi

reference="$share/doc/vornalis/scpi-reference.md"
if [ -f "$reference" ] && grep -qF 'STATus:OPERation:CONDition?' "$reference" && grep -qF 'SYSTem:ERRor:ALL?' "$reference"; then
    pass "the SCPI reference is installed in /usr/share/doc/vornalis"
else
    fail "no SCPI reference at $reference"
fi

if [ "$failures" -ne 0 ]; then
    echo "FAIL: $failures check(s) of the installed package failed"
    exit 1
fi
echo "PASS: the installed package"
