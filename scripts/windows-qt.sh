# Sourced by the Windows scripts (windows-gui-check, windows-package): Qt's
# base module for 64-bit Windows, cross-built with MinGW-w64 from Debian's own
# source of the Qt the Linux build uses, with SQLite for Windows built from
# Debian's own sqlite3 source as Qt's system SQLite. Both sources are fetched
# from the Debian archive and checked against the checksums of Debian's
# source packages before anything in them is built.
# The first run takes about an hour on two cores; the result is kept under
# build/qt-mingw64 and reused while this file's settings stay the same.
source "$(dirname "${BASH_SOURCE[0]}")/common.sh"

qt_version=6.4.2
qt_tarball=qt6-base_${qt_version}+dfsg.orig.tar.xz
qt_url=http://deb.debian.org/debian/pool/main/q/qt6-base/$qt_tarball
qt_sha256=4f14b89a9463a540fd84a6718b8519a2297119b454ef547721015a9e9019ae9e

# Debian 12's sqlite3 3.40.1-2+deb12u2: the upstream tree and Debian's patches
# (security fixes among them), as in its .dsc.
sqlite_tarball=sqlite3_3.40.1.orig.tar.xz
sqlite_sha256=aaa776260ab4dc976db34aa7891819484c8676b5b2783123ebc6301e2ca5d655
sqlite_debian_tarball=sqlite3_3.40.1-2+deb12u2.debian.tar.xz
sqlite_debian_sha256=0843bc12e4364076477935ce313a6d0796fd899a989ff18ebb6545540e10e4ca
sqlite_pool=http://deb.debian.org/debian/pool/main/s/sqlite3

# The width the functions below build and run: 64 (x86_64, wine64) or 32
# (i686, wine's 32-bit loader from Debian's wine32). Each width has its own Qt,
# build folder and wine prefix.
use_windows_width() {
    windows_width="$1"
    case "$windows_width" in
        64) windows_arch=x86_64 ;;
        32) windows_arch=i686 ;;
        *) echo "no Windows width $windows_width"; return 1 ;;
    esac
    mingw="$windows_arch-w64-mingw32"
    qt_root="$VORNALIS_ROOT/build/qt-mingw$windows_width"
    qt_prefix="$qt_root/install"
    sqlite_prefix="$qt_root/sqlite"
    windows_toolchain="$VORNALIS_ROOT/cmake/toolchain-mingw-$windows_arch-shared-runtime.cmake"
    windows_build_dir="$VORNALIS_ROOT/build/windows-$windows_arch-gui"
    # Read by wine_in, also where it runs in a child shell.
    if [ "$windows_width" = 64 ]; then
        export VORNALIS_WINE_LOADER=/usr/lib/wine/wine64 VORNALIS_WINEARCH=win64
    else
        export VORNALIS_WINE_LOADER=/usr/lib/wine/wine VORNALIS_WINEARCH=win32
    fi
}
use_windows_width 64

host_cmake_dir="$(dirname "$(dirname "$(find /usr/lib -path '*/cmake/Qt6/Qt6Config.cmake' -print -quit)")")"

# Fetches $1 into $qt_root unless it is there, and checks it against $2; a
# file that does not match is removed and the call fails.
fetch_checked() {
    local url="$1" sha256="$2" file
    file="$qt_root/$(basename "$url")"
    if [ ! -f "$file" ]; then
        curl -fsSL -o "$file.part" "$url" && mv "$file.part" "$file" || return 1
    fi
    if ! echo "$sha256  $file" | sha256sum -c --quiet -; then
        echo "$file is not the expected file"
        rm -f "$file"
        return 1
    fi
}

# SQLite's single-file form is generated on this machine from the patched
# tree (tclsh), then compiled by the cross compiler into sqlite3.dll, which
# Qt's SQLite driver and the journal's writer share (one SQLite in the
# process, as with the system's library on Linux).
build_sqlite() {
    fetch_checked "$sqlite_pool/$sqlite_tarball" "$sqlite_sha256" || return 1
    fetch_checked "$sqlite_pool/$sqlite_debian_tarball" "$sqlite_debian_sha256" || return 1
    local src="$qt_root/sqlite-src"
    rm -rf "$src" "$sqlite_prefix"
    mkdir -p "$src/debian-files" "$src/bld" "$sqlite_prefix/include" "$sqlite_prefix/lib"
    tar -xf "$qt_root/$sqlite_tarball" -C "$src" --strip-components=1 || return 1
    tar -xf "$qt_root/$sqlite_debian_tarball" -C "$src/debian-files" || return 1
    local patch
    while read -r patch; do
        [ -n "$patch" ] || continue
        patch -d "$src" -p1 -s <"$src/debian-files/debian/patches/$patch" || return 1
    done <"$src/debian-files/debian/patches/series"
    (cd "$src/bld" && ../configure --disable-tcl && make sqlite3.c) || return 1
    "$mingw-gcc-posix" -O2 -c "$src/bld/sqlite3.c" -o "$src/bld/sqlite3.o" \
        -DSQLITE_THREADSAFE=1 -DSQLITE_ENABLE_COLUMN_METADATA -DSQLITE_ENABLE_FTS5 -DSQLITE_OMIT_LOAD_EXTENSION \
        && mkdir -p "$sqlite_prefix/bin" \
        && "$mingw-gcc-posix" -shared -o "$sqlite_prefix/bin/sqlite3.dll" "$src/bld/sqlite3.o" \
               -Wl,--out-implib,"$sqlite_prefix/lib/libsqlite3.dll.a" \
        && cp "$src/bld/sqlite3.h" "$src/bld/sqlite3ext.h" "$sqlite_prefix/include/"
}

build_qt() {
    fetch_checked "$qt_url" "$qt_sha256" || return 1
    rm -rf "$qt_root/src" "$qt_root/build"
    mkdir -p "$qt_root/src"
    tar -xf "$qt_root/$qt_tarball" -C "$qt_root/src" --strip-components=1 || return 1
    # Debian's source leaves out the tablet library's header that Qt's
    # native window plugin includes only for tablet input: tablet events are
    # switched off (tabletevent), and the plugin and the Windows style build
    # without it. The Direct2D plugin is left out: nothing here uses it.
    sed -i -e 's/^if(QT_FEATURE_direct2d1_1 AND QT_FEATURE_directwrite)$/if(FALSE)  # not used by Vornalis/' \
           "$qt_root/src/src/plugins/platforms/CMakeLists.txt"
    # Without OpenGL, the plugin's window code still reads the dynamic GL
    # loader where that feature is left on (as it is by default): it goes
    # with OpenGL.
    sed -i 's/^#if QT_CONFIG(dynamicgl)$/#if QT_CONFIG(dynamicgl) \&\& QT_CONFIG(opengl)/' \
        "$qt_root/src/src/plugins/platforms/windows/qwindowswindow.cpp"
    cmake -S "$qt_root/src" -B "$qt_root/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
        -DCMAKE_INSTALL_PREFIX="$qt_prefix" -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON \
        -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF \
        -DFEATURE_sql=ON -DFEATURE_sql_sqlite=ON -DFEATURE_system_sqlite=ON \
        -DSQLite3_INCLUDE_DIR="$sqlite_prefix/include" -DSQLite3_LIBRARY="$sqlite_prefix/lib/libsqlite3.dll.a" \
        -DFEATURE_network=ON -DFEATURE_tabletevent=OFF \
        -DFEATURE_dbus=OFF -DFEATURE_opengl=OFF \
        -DFEATURE_printsupport=OFF -DFEATURE_concurrent=OFF -DFEATURE_xml=OFF -DFEATURE_vulkan=OFF \
        -DFEATURE_testlib=ON -DFEATURE_widgets=ON \
        -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
        -DFEATURE_system_freetype=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
        -DFEATURE_system_doubleconversion=OFF \
        && grep -q '^QT_FEATURE_tabletevent:INTERNAL=OFF' "$qt_root/build/CMakeCache.txt" \
        && cmake --build "$qt_root/build" -j "$JOBS" \
        && cmake --install "$qt_root/build"
}

# Raised whenever what build_sqlite or build_qt asks changes: a Qt built with
# other settings is built again.
qt_settings_stamp() {
    echo "qt $qt_version for $windows_arch, sqlite 3.40.1-2+deb12u2, windows plugin, settings 2"
}

# Builds SQLite and Qt unless the Qt under build/ is complete and was built
# by these settings. $1: the folder for the logs.
ensure_windows_qt() {
    local logs="$1" stamp
    stamp="$(qt_settings_stamp)"
    if [ -f "$qt_prefix/plugins/platforms/qwindows.dll" ] &&
       [ -f "$qt_prefix/plugins/sqldrivers/qsqlite.dll" ] &&
       [ "$(cat "$qt_prefix/vornalis-settings" 2>/dev/null)" = "$stamp" ]; then
        return 0
    fi
    install_missing qt6-base-dev qt6-base-dev-tools "g++-mingw-w64-${windows_arch//_/-}-posix" \
                    "binutils-mingw-w64-${windows_arch//_/-}" \
                    curl xz-utils tcl patch ninja-build cmake
    mkdir -p "$qt_root" "$logs"
    echo "Building SQLite for Windows $windows_arch (log: ${logs#"$VORNALIS_ROOT"/}/sqlite.log)..."
    if ! build_sqlite >"$logs/sqlite.log" 2>&1; then
        echo "SQLite for Windows: build failed"
        tail -n 30 "$logs/sqlite.log"
        return 1
    fi
    echo "Building Qt $qt_version for Windows $windows_arch, about an hour (log: ${logs#"$VORNALIS_ROOT"/}/qt.log)..."
    if ! build_qt >"$logs/qt.log" 2>&1; then
        echo "Qt for Windows: build failed"
        tail -n 30 "$logs/qt.log"
        return 1
    fi
    echo "$stamp" >"$qt_prefix/vornalis-settings"
}

# The DLLs from outside the build that Vornalis.exe and Qt load: the
# compiler's runtime and SQLite.
windows_runtime_dlls() {
    local dll
    local libgcc=libgcc_s_seh-1.dll  # 32-bit MinGW unwinds the DWARF way
    [ "$windows_width" = 32 ] && libgcc=libgcc_s_dw2-1.dll
    for dll in libstdc++-6.dll "$libgcc" libwinpthread-1.dll; do
        realpath "$("$mingw-g++-posix" -print-file-name="$dll")"
    done
    echo "$sqlite_prefix/bin/sqlite3.dll"
}

# Builds Vornalis.exe, halvex.dll and the Qt tests against the Qt above,
# warnings as errors, without the web page (no Qt HttpServer for Windows
# here). $1: the log file.
windows_build() {
    local log="$1" dlls
    dlls="$(windows_runtime_dlls | paste -sd';')"
    { cmake -S "$VORNALIS_ROOT" -B "$windows_build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$windows_toolchain" \
          -DCMAKE_FIND_ROOT_PATH="$qt_prefix;$sqlite_prefix" -DCMAKE_PREFIX_PATH="$qt_prefix;$sqlite_prefix" \
          -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR="$host_cmake_dir" \
          -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVORNALIS_TESTS=ON -DVORNALIS_WEB=OFF \
          -DCMAKE_COMPILE_WARNING_AS_ERROR=ON -DVORNALIS_WINDOWS_DLLS="$dlls" \
      && cmake --build "$windows_build_dir" -j "$JOBS"; } >"$log" 2>&1
}

# The DLLs a PE file imports, one a line.
pe_imports() {
    "$mingw-objdump" -p "$1" | awk '/DLL Name:/ { print $3 }'
}

# The bits a PE file is built for: 32 (PE32) or 64 (PE32+).
pe_width() {
    case "$("$mingw-objdump" -f "$1" 2>/dev/null | sed -n 's/.*file format //p')" in
        pei-i386) echo 32 ;;
        pei-x86-64) echo 64 ;;
        *) echo unknown ;;
    esac
}

# Every DLL that a program or DLL under folder $1 imports must be in that
# folder or be Windows' own: found in wine's system folder $2, or an API set
# (api-ms-win-*, ext-ms-*), which the Windows loader maps to its own DLLs.
# Prints what is missing and fails when anything is.
check_imports_resolve() {
    local folder="$1" system="$2" file dll missing=0
    while IFS= read -r file; do
        while IFS= read -r dll; do
            case "${dll,,}" in api-ms-win-* | ext-ms-*) continue ;; esac
            if [ -z "$(find "$folder" -maxdepth 1 -iname "$dll" -print -quit)" ] &&
               [ -z "$(find "$system" -maxdepth 1 -iname "$dll" -print -quit)" ]; then
                echo "${file#"$folder"/} imports $dll, which is neither beside the program nor Windows' own"
                missing=1
            fi
        done < <(pe_imports "$file")
    done < <(find "$folder" -iname '*.exe' -o -iname '*.dll')
    return "$missing"
}

# Wine of the chosen width with a prefix of its own ($1; a 32-bit prefix for
# 32 bits, as a 32-bit Windows is), a UTF-8 locale, no Mono or Gecko prompts
# and no desktop menu entries; the command follows.
wine_in() {
    local prefix="$1"
    shift
    env LANG=C.UTF-8 LC_ALL=C.UTF-8 WINEDEBUG="${WINEDEBUG:--all}" WINELOADER="$VORNALIS_WINE_LOADER" \
        WINEARCH="$VORNALIS_WINEARCH" WINEPREFIX="$prefix" "WINEDLLOVERRIDES=mscoree,mshtml,winemenubuilder.exe=" \
        "$VORNALIS_WINE_LOADER" "$@"
}

# Whether wine of the chosen width runs on this machine. A kernel that runs
# no 32-bit x86 programs (as in some virtual machines: "Exec format error")
# cannot run wine32. Sets wine_missing_reason when it does not.
wine_runs() {
    local out
    wine_missing_reason=
    out="$("$VORNALIS_WINE_LOADER" --version 2>&1)" && return 0
    wine_missing_reason="this machine cannot run $VORNALIS_WINE_LOADER (${out##*: })"
    return 1
}

# The Windows DLLs that wine installs for the chosen width (its own builds of
# kernel32.dll and the rest), as a prefix's system folder holds them.
wine_windows_dlls() {
    echo "/usr/lib/$windows_arch-linux-gnu/wine/$windows_arch-windows" | sed 's|/i686-linux-gnu/|/i386-linux-gnu/|; s|/i686-windows$|/i386-windows|'
}

# Wine for the chosen width: wine64, or Debian's wine32 from the i386
# architecture, added to dpkg when it is missing.
install_wine() {
    if [ "$windows_width" = 64 ]; then
        install_missing wine64
        return
    fi
    if ! dpkg --print-foreign-architectures | grep -qx i386; then
        echo "Adding the i386 architecture for wine32"
        if [ "$(id -u)" -ne 0 ]; then sudo dpkg --add-architecture i386; else dpkg --add-architecture i386; fi
    fi
    install_missing wine32:i386
}

# The checks of a script: one PASS or FAIL line each; finish_checks NAME
# ends with the verdict, non-zero when any failed.
failures=0
skipped=0
pass() { echo "PASS: $*"; }
skip() { echo "SKIP: $*"; skipped=$((skipped + 1)); }
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }
finish_checks() {
    if [ "$failures" -eq 0 ] && [ "$skipped" -gt 0 ]; then
        echo "$1: PASS, $skipped not run (SKIP above)"
    elif [ "$failures" -eq 0 ]; then
        echo "$1: PASS"
    else
        echo "$1: FAIL ($failures failed)"
        exit 1
    fi
}

# Builds the program and its tests for the chosen width, or says why not and
# ends the script. $1: the log.
windows_build_or_stop() {
    local log="$1"
    if ! windows_build "$log"; then
        echo "FAIL: windows-$windows_arch program: build failed (log: ${log#"$VORNALIS_ROOT"/})"
        grep -E 'error|Error' "$log" | head -n 30
        exit 1
    fi
}

# Starts a virtual display (Xvfb) and sets display to its name; the display
# and wine's server for prefix $2 stop when the script ends. $1: its log.
start_virtual_display() {
    display=":$((90 + RANDOM % 100))"
    Xvfb "$display" -screen 0 1400x900x24 -nolisten tcp >"$1" 2>&1 &
    virtual_display_pid=$!
    virtual_display_prefix="$2"
    trap stop_virtual_display EXIT
    sleep 1
}

# Stops the virtual display and the prefix's wine server, if started.
stop_virtual_display() {
    [ -n "${virtual_display_pid:-}" ] || return 0
    kill "$virtual_display_pid" 2>/dev/null
    WINEPREFIX="$virtual_display_prefix" /usr/lib/wine/wineserver -k 2>/dev/null
    virtual_display_pid=
}

# Clicks input 11 of switch 1 in the program's window $1 (on $DISPLAY) and
# checks the card's trace $2 for the driver call that selects it.
click_reaches_card() {
    local main="$1" trace="$2" before
    before="$(grep -c . "$trace" 2>/dev/null)"
    before="${before:-0}"
    # Input 11, the right-hand input of switch 1: its pin circle.
    xdotool mousemove --window "$main" 147 70 click 1
    # Away from the pins: a pin under the pointer is drawn highlighted.
    xdotool mousemove --window "$main" 600 450
    sleep 3
    if sed -n "$((before + 1)),\$p" "$trace" | grep -q '^WriteOutputBit.* bit=0 level=0xFF'; then
        pass "the click reached the card: $(sed -n "$((before + 1)),\$p" "$trace" | grep -m1 '^WriteOutputBit.* bit=0')"
    else
        fail "the trace shows no driver call setting switch 1's input 11 after the click"
        sed -n "$((before + 1)),\$p" "$trace" | head -n 10
    fi
}
