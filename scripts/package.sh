#!/usr/bin/env bash
# Builds the release packages into build/dist/:
#   tarn-wick_<version>_amd64.deb                     (Linux preset, CPack)
#   Tarn Wick-<version>-windows-x64-setup.exe         (windows preset, NSIS)
#   Tarn Wick-<version>-windows-x64-portable.zip      (windows preset)
# Usage: scripts/package.sh [all|linux|windows]   (default: all)
# TW_DIST=<folder> puts the packages there instead.
# SOURCE_DATE_EPOCH defaults to the time of the last commit, so that the same
# sources give the same packages.
set -euo pipefail
cd "$(dirname "$0")/.."
what=${1:-all}
case "$what" in
    all | linux | windows) ;;
    *) echo "usage: $0 [all|linux|windows]" >&2; exit 2 ;;
esac

step() { printf '\n==> %s\n' "$*"; }

scripts/deps.sh package
if [ -z "${SOURCE_DATE_EPOCH:-}" ]; then
    SOURCE_DATE_EPOCH=$(git log -1 --format=%ct 2>/dev/null ||
        dpkg-parsechangelog -l packaging/linux/changelog -STimestamp)
fi
export SOURCE_DATE_EPOCH
dist=${TW_DIST:-$PWD/build/dist}
mkdir -p "$dist"
jobs=$(nproc)

if [ "$what" != windows ]; then
    step "Debian package (linux preset)"
    # An existing build folder reconfigures itself when it must.
    [ -f build/linux/CMakeCache.txt ] || cmake --preset linux >/dev/null
    cmake --build build/linux --target linux_package_files -j "$jobs"
    rm -rf build/linux/packages
    (cd build/linux && cpack --config CPackConfig.cmake -G DEB >/dev/null)
    deb=$(ls build/linux/packages/tarn-wick_*_amd64.deb)
    # CPack adds postinst/postrm scripts that run ldconfig for any shared
    # object below /usr/lib, here the private window module in
    # /usr/lib/tarn-wick, which is no library of the linker's search path:
    # the package needs no maintainer scripts.
    unpacked=build/linux/packages/unpacked
    dpkg-deb -R "$deb" "$unpacked"
    rm -f "$unpacked/DEBIAN/postinst" "$unpacked/DEBIAN/postrm"
    dpkg-deb --root-owner-group -Zxz -b "$unpacked" "$dist/$(basename "$deb")" >/dev/null
    rm -rf "$unpacked"
fi

if [ "$what" != linux ]; then
    step "Windows installer and portable zip (windows preset)"
    # An existing build folder reconfigures itself when it must.
    [ -f build/windows/CMakeCache.txt ] || cmake --preset windows >/dev/null
    cmake --build build/windows --target windows_packages -j "$jobs"
    cp build/windows/packages/*-windows-x64-setup.exe build/windows/packages/*-windows-x64-portable.zip "$dist/"
fi

step "Packages in $dist"
ls -l "$dist"
