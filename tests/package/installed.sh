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

# The station service. systemd-analyze checks the unit (with and without the
# port 111 drop-in) against the installed program and manual page, and
# rates its sandbox; it needs no running systemd.
unit="$root/usr/lib/systemd/system/vornalis-station.service"
dropin="$share/doc/vornalis/examples/vornalis-station-port111.conf"
units="$work/units"
mkdir -p "$units"
if [ -f "$unit" ] && [ -f "$dropin" ]; then
    sed "s|/usr/bin/vornalis|$program|" "$unit" >"$units/vornalis-station.service"
    verify() {
        MANPATH="$share/man" systemd-analyze verify "$units/vornalis-station.service" >"$work/verify" 2>&1 &&
            [ ! -s "$work/verify" ]
    }
    verify && pass "systemd-analyze verify vornalis-station.service" ||
        fail "systemd-analyze verify: $(cat "$work/verify")"
    exposure() {
        systemd-analyze security --offline=true --threshold=20 "$units/vornalis-station.service" >"$work/security" 2>&1
        local code=$?
        exposure="$(sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p' "$work/security")"
        return $code
    }
    exposure && pass "systemd-analyze security: exposure $exposure (at most 2.0)" ||
        fail "systemd-analyze security: exposure '$exposure' over 2.0"
    mkdir -p "$units/vornalis-station.service.d"
    cp "$dropin" "$units/vornalis-station.service.d/port111.conf"
    verify && pass "systemd-analyze verify, with the port 111 drop-in" ||
        fail "systemd-analyze verify with the drop-in: $(cat "$work/verify")"
    exposure
    pass "with the port 111 drop-in: exposure $exposure"
    grep -q '^AmbientCapabilities=CAP_NET_BIND_SERVICE$' "$dropin" && ! grep -q '^AmbientCapabilities=.' "$unit" &&
        pass "only the drop-in grants CAP_NET_BIND_SERVICE" || fail "capabilities of the unit and the drop-in"
    grep -q '^WantedBy=' "$unit" && [ ! -e "$root/etc/systemd/system/multi-user.target.wants/vornalis-station.service" ] &&
        pass "the unit installs into multi-user.target and is not enabled by the package" ||
        fail "the unit's [Install] or an enable link in the package"
else
    fail "no unit $unit or drop-in $dropin"
fi

# The packaged program started as the unit starts it, the options file's
# values in, its state folder in the scratch folder: it accepts that command
# line and tells a notify socket READY=1, and ends cleanly at SIGTERM.
options="$root/etc/default/vornalis"
if [ -f "$options" ] && [ -f "$unit" ]; then
    keep="$(sed -n 's/^VORNALIS_JOURNAL_KEEP_DAYS=//p' "$options")"
    state="$work/state"
    mkdir -p "$state/configs"
    command="$(sed -n '/^ExecStart=/,/[^\\]$/p' "$unit" | sed 's/^ExecStart=//; s/\\$//' | tr -s ' \n' '  ')"
    command="${command//\/var\/lib\/vornalis/$state}"
    port="$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    command="${command//\$\{VORNALIS_REMOTE\}/127.0.0.1:$port}"
    command="${command//\$\{VORNALIS_JOURNAL_KEEP_DAYS\}/$keep}"
    command="${command//\$VORNALIS_WEB/}"
    command="${command//\$VORNALIS_VXI11/}"
    command="${command//\$VORNALIS_OPTIONS/}"
    command="${command//\/usr\/bin\/vornalis/$program}"
    # shellcheck disable=SC2086 # the words are the program's arguments
    if (cd "$state" && HALVEX_SIM_SETTLE_MS=0 python3 - $command <<'PYTHON' >"$work/notify" 2>&1); then
import os, signal, socket, subprocess, sys, tempfile, time
folder = tempfile.mkdtemp()
notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
notify.bind(os.path.join(folder, "notify"))
notify.settimeout(60)
env = dict(os.environ, NOTIFY_SOCKET=notify.getsockname())
process = subprocess.Popen(sys.argv[1:], env=env, stdout=subprocess.DEVNULL)
try:
    while "READY=1" not in notify.recv(4096).decode().split("\n"):
        pass
finally:
    process.send_signal(signal.SIGTERM)
sys.exit(process.wait(timeout=60))
PYTHON
        pass "the unit's command line starts the packaged program, which tells READY=1"
    else
        fail "the unit's command line ($command): $(cat "$work/notify")"
    fi
    [ -f "$state/journal.sqlite" ] && pass "the journal is kept in the state folder" ||
        fail "no journal.sqlite in the state folder"
else
    fail "no options file /etc/default/vornalis"
fi

# Every file in /etc is the lab's to edit: a conffile.
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles >"$work/conffiles" 2>/dev/null
etc_files="$(cd "$root" && find etc -type f | sed 's|^|/|' | sort)"
if [ -n "$etc_files" ] && [ "$etc_files" = "$(sort "$work/conffiles")" ]; then
    pass "conffiles: $(tr '\n' ' ' <<<"$etc_files")"
else
    fail "conffiles '$(cat "$work/conffiles")' against the files in /etc '$etc_files'"
fi

# The maintainer scripts against stand-ins that record what they are asked,
# in a DPKG_ROOT of their own: nothing of this machine is touched.
stubs="$work/stubs"
mkdir -p "$stubs"
for tool in adduser deluser delgroup getent install rm deb-systemd-helper deb-systemd-invoke systemctl; do
    printf '#!/bin/sh\necho "%s $*" >>"%s"\n[ "%s" != getent ] || [ -f "%s" ]\n' \
        "$tool" "$work/calls" "$tool" "$work/user-exists" >"$stubs/$tool"
    chmod +x "$stubs/$tool"
done
dpkg-deb -e "$deb" "$work/control"
maintainer() {
    rm -f "$work/calls"
    DPKG_ROOT="$work/dpkg-root" PATH="$stubs:$PATH" sh "$work/control/$1" "${@:2}" && cat "$work/calls" 2>/dev/null
}
calls="$(maintainer postinst configure)"
if grep -q '^adduser .*--system .*--home /var/lib/vornalis .*vornalis$' <<<"$calls" &&
   grep -qx "install -d -o vornalis -g vornalis -m 0750 $work/dpkg-root/var/lib/vornalis" <<<"$calls" &&
   grep -qx "install -d -o vornalis -g vornalis -m 0750 $work/dpkg-root/var/lib/vornalis/configs" <<<"$calls" &&
   grep -q '^deb-systemd-helper update-state vornalis-station.service$' <<<"$calls" &&
   ! grep -q 'enable\|deb-systemd-invoke' <<<"$calls"; then
    pass "postinst configure: a system user vornalis, its folders, the unit recorded and not enabled"
else
    fail "postinst configure asked: $calls"
fi
touch "$work/user-exists"
calls="$(maintainer postinst configure 0.1)"
! grep -q '^adduser' <<<"$calls" && pass "postinst on an upgrade keeps the user" || fail "postinst upgrade asked: $calls"
calls="$(maintainer postrm remove)"
! grep -q '^rm\|^deluser' <<<"$calls" && pass "postrm remove keeps the journal and the user" ||
    fail "postrm remove asked: $calls"
calls="$(maintainer postrm purge)"
if grep -qx "rm -rf $work/dpkg-root/var/lib/vornalis" <<<"$calls" && grep -q '^deluser .*--system vornalis$' <<<"$calls"; then
    pass "postrm purge removes the state folder and the user"
else
    fail "postrm purge asked: $calls"
fi

# The alerting rules: promtool accepts them as installed, and their tests
# pass against the installed copy.
rules="$share/vornalis/prometheus/vornalis-rules.yml"
tests="$(dirname "$(realpath "$0")")/alert_rules_test.yml"
sed "s|^  - .*vornalis-rules.yml$|  - $rules|" "$tests" >"$work/alert_rules_test.yml"
if promtool check rules "$rules" >"$work/promtool" 2>&1 && promtool test rules "$work/alert_rules_test.yml" >>"$work/promtool" 2>&1; then
    pass "promtool check rules and test rules on $(basename "$rules")"
else
    fail "promtool on $rules: $(cat "$work/promtool")"
fi

# The Avahi announcement: valid against Avahi's DTD where avahi-daemon put
# it (else only well-formed), as installed and with every entry uncommented.
avahi="$root/etc/avahi/services/vornalis.service"
dtd_folder=/usr/share/avahi
if [ -f "$dtd_folder/avahi-service.dtd" ]; then
    check_xml() { xmllint --noout --nonet --valid --path "$dtd_folder" "$1"; }
    against="Avahi's DTD"
else
    check_xml() { xmllint --noout --nonet "$1"; }
    against="well-formedness only: no $dtd_folder/avahi-service.dtd (avahi-daemon)"
fi
sed -E '/^\s*<!-- .*[^>]$/d; /^\s*-->$/d' "$avahi" >"$work/avahi-all.service"
types() { xmllint --xpath '//service/type/text()' "$1" 2>/dev/null | tr '\n' ' '; }
if check_xml "$avahi" && check_xml "$work/avahi-all.service" &&
   [ "$(types "$avahi")" = "_scpi-raw._tcp " ] &&
   [ "$(types "$work/avahi-all.service")" = "_scpi-raw._tcp _http._tcp _lxi._tcp _vxi-11._tcp " ]; then
    pass "Avahi service file ($against): _scpi-raw announced; _http, _lxi, _vxi-11 ready to uncomment"
else
    fail "Avahi service file ($against): announces '$(types "$avahi")', uncommented '$(types "$work/avahi-all.service")'"
fi

if [ "$failures" -ne 0 ]; then
    echo "FAIL: $failures check(s) of the installed package failed"
    exit 1
fi
echo "PASS: the installed package"
