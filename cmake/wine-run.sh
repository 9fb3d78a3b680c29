#!/bin/sh
# Runs a Windows program under wine with a private prefix inside the build
# folder. scripts/wine-env.sh sets the same variables for a whole test run.
: "${TW_WINE_ROOT:=${TMPDIR:-/tmp}/tarn-wick-wine-$(id -u)}"
export WINEPREFIX="${WINEPREFIX:-$TW_WINE_ROOT/prefix}"
export HOME="${TW_WINE_HOME:-$TW_WINE_ROOT/home}"
export WINEDEBUG="${WINEDEBUG:--all}"
export LANG=C.UTF-8
export WINEDLLOVERRIDES="${WINEDLLOVERRIDES:-winemenubuilder.exe=d;mscoree,mshtml=}"
mkdir -p "$HOME"
exec wine "$@"
