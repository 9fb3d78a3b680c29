#!/usr/bin/env bash
# End-to-end tests of the Windows program under wine: the real
# "Tarn Wick.exe" with the stand-in WebView2Loader.dll, its window, tray and
# second start driven through Win32, under Xvfb (windows need a display).
# A wine prefix of its own, so that the test's single instance and its
# desktop never meet another run. Uses the windows build (TW_WINDOWS_BUILD_DIR
# to choose another).
set -euo pipefail
# The program speaks zh-CN in every test that does not choose otherwise,
# whatever the machine's locale.
export TARN_WICK_LANGUAGE=zh-CN
cd "$(dirname "$0")/../.."
build=${TW_WINDOWS_BUILD_DIR:-$PWD/build/windows}
export TW_WINE_ROOT="$build/wine-shell"
# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh
cmake --build "$build" --target test_win32_shell >/dev/null
export TW_TEST_EXE="$build/tests/win32_shell/test_win32_shell.exe"
exec xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" bash -c '
    . scripts/wine-env.sh
    tw_wine_start
    trap tw_wine_stop EXIT
    wine "$TW_TEST_EXE" "$@"
' win32-shell "$@"
