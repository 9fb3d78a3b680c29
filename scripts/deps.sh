#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Packages that are already installed are skipped.
set -euo pipefail

TW_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    nlohmann-json3-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev libayatana-appindicator3-dev libx11-dev libxtst-dev libglib2.0-bin
    unicode-data python3
)
TW_RUN_PACKAGES=(
    xvfb xauth dbus dbus-x11 x11-apps imagemagick
    fonts-wqy-microhei fonts-noto-color-emoji
)
TW_TEST_PACKAGES=(
    g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev wine wine64
    webkit2gtk-driver chromium
    clang libclang-rt-14-dev python3 python3-vdf procps
)

tw_missing() {
    local missing=() p
    for p in "$@"; do
        if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
            missing+=("$p")
        fi
    done
    echo "${missing[@]:-}"
}

tw_install() {
    local missing
    missing=$(tw_missing "$@")
    if [ -z "$missing" ]; then
        echo "==> Debian packages: all present"
        return 0
    fi
    echo "==> Installing Debian packages: $missing"
    local sudo=""
    [ "$(id -u)" -eq 0 ] || sudo="sudo"
    $sudo apt-get update
    # shellcheck disable=SC2086
    DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends $missing
}

# Node.js and npm: a machine may already have them from elsewhere; Debian's
# packages are only installed when there is no node at all.
TW_NODE_PACKAGES=()
command -v node >/dev/null 2>&1 && command -v npm >/dev/null 2>&1 || TW_NODE_PACKAGES=(nodejs npm)

case "${1:-test}" in
    run) tw_install "${TW_BUILD_PACKAGES[@]}" "${TW_RUN_PACKAGES[@]}" ;;
    test) tw_install "${TW_BUILD_PACKAGES[@]}" "${TW_RUN_PACKAGES[@]}" "${TW_TEST_PACKAGES[@]}" "${TW_NODE_PACKAGES[@]}" ;;
    *) echo "usage: $0 run|test" >&2; exit 2 ;;
esac
