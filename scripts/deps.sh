#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Packages that are already installed are skipped.
set -euo pipefail

TW_BUILD_PACKAGES=(
    build-essential cmake ninja-build pkg-config git
    nlohmann-json3-dev libgtest-dev libgmock-dev googletest libbenchmark-dev
    libgtk-3-dev libwebkit2gtk-4.1-dev libdbusmenu-glib-dev libfontconfig-dev libx11-dev libxtst-dev libglib2.0-bin
    unicode-data python3
)
TW_RUN_PACKAGES=(
    xvfb xauth dbus dbus-x11 x11-apps imagemagick
    fonts-wqy-microhei fonts-noto-color-emoji fontconfig
)
# Release packages: the Debian package and its checks, the Windows installer.
TW_PACKAGE_PACKAGES=(
    dpkg-dev fakeroot file xz-utils imagemagick
    nsis zip unzip g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-x86-64-dev
    lintian devscripts appstream desktop-file-utils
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

# PowerShell 7, pinned, as a .NET global tool from NuGet: the uninstall tests
# run the Windows uninstall script with it on Linux.
TW_PWSH_VERSION=7.6.9
tw_install_pwsh() {
    if ! command -v dotnet >/dev/null 2>&1; then
        echo "error: the .NET SDK (dotnet) is needed to install PowerShell $TW_PWSH_VERSION" >&2
        return 1
    fi
    export DOTNET_CLI_TELEMETRY_OPTOUT=1
    if dotnet tool list --global 2>/dev/null | awk 'tolower($1) == "powershell" { print $2 }' |
        grep -qx "$TW_PWSH_VERSION"; then
        echo "==> PowerShell $TW_PWSH_VERSION: present"
        return 0
    fi
    echo "==> Installing PowerShell $TW_PWSH_VERSION (dotnet global tool)"
    dotnet tool uninstall --global PowerShell >/dev/null 2>&1 || true
    dotnet tool install --global PowerShell --version "$TW_PWSH_VERSION"
}

case "${1:-test}" in
    run) tw_install "${TW_BUILD_PACKAGES[@]}" "${TW_RUN_PACKAGES[@]}" ;;
    package) tw_install "${TW_BUILD_PACKAGES[@]}" "${TW_PACKAGE_PACKAGES[@]}" ;;
    test)
        tw_install "${TW_BUILD_PACKAGES[@]}" "${TW_RUN_PACKAGES[@]}" "${TW_TEST_PACKAGES[@]}" "${TW_PACKAGE_PACKAGES[@]}" "${TW_NODE_PACKAGES[@]}"
        tw_install_pwsh
        ;;
    *) echo "usage: $0 run|test|package" >&2; exit 2 ;;
esac
