# Shared by the scripts in this folder: where things are, and installing the
# Debian packages the project needs when they are missing.
set -euo pipefail

VORNALIS_ROOT="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
JOBS="$(nproc 2>/dev/null || echo 2)"

VORNALIS_PACKAGES=(build-essential cmake ninja-build qt6-base-dev qt6-base-dev-tools libgl-dev libx11-dev
                   xvfb xauth xdotool fonts-dejavu-core libbenchmark-dev clang libclang-rt-14-dev
                   libqt6sql6-sqlite libsqlite3-dev python3-pyvisa python3-pyvisa-py iproute2
                   qt6-httpserver-dev qt6-websockets-dev chromium chromium-driver python3-selenium prometheus
                   dbus at-spi2-core python3-pyatspi libtirpc-dev rpcsvc-proto rpcbind)
# What scripts/package needs besides: CPack's helpers, the checkers of the
# package, of its desktop files and of its MIME type, and the makers of the manual page and icons.
VORNALIS_PACKAGING_PACKAGES=(dpkg-dev file lintian desktop-file-utils appstream help2man librsvg2-bin
                             shared-mime-info xdg-utils libfile-mimeinfo-perl)

# Installs the named packages that are not installed yet; nothing when all are.
install_missing() {
    local missing=()
    local pkg
    for pkg in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q "install ok installed"; then
            missing+=("$pkg")
        fi
    done
    if [ "${#missing[@]}" -eq 0 ]; then
        return 0
    fi
    echo "Installing: ${missing[*]}"
    local sudo=()
    if [ "$(id -u)" -ne 0 ]; then
        sudo=(sudo)
    fi
    "${sudo[@]}" apt-get update -qq
    DEBIAN_FRONTEND=noninteractive "${sudo[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}"
}
