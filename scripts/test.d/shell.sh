#!/usr/bin/env bash
# End-to-end tests of the Linux window shell: the real executable under Xvfb
# and a private session bus, with a sandbox HOME (fixture Steam folder, the
# stand-in Steam client and Steamworks library), driven by WebKitWebDriver.
# Uses the linux build (TW_BUILD_DIR to choose another); saves a screenshot
# under build/screenshots/.
set -euo pipefail
# The program speaks zh-CN in every test that does not choose otherwise,
# whatever the machine's locale.
export TARN_WICK_LANGUAGE=zh-CN
cd "$(dirname "$0")/../.."
export TW_BUILD_DIR=${TW_BUILD_DIR:-$PWD/build/linux}
cmake --build "$TW_BUILD_DIR" --target tarn_wick tw_fake_steam fake_steam_api tw_x11_window \
    tw_sni_watcher tw_xembed_tray tw_tray_probe tw_fake_desktop >/dev/null
export NO_AT_BRIDGE=1
# A private process namespace where one is allowed (root, as in CI): the
# program watches for a process named "steam", and the notification tests
# close their stand-in client, which another run's client would outlive.
isolate=()
if unshare --pid --fork --mount-proc true 2>/dev/null; then
    isolate=(unshare --pid --fork --mount-proc)
fi
# The private bus keeps the tests from reaching a desktop's running instance.
# The X server's own messages, for a start that finds no display. -noreset:
# by default Xvfb starts over whenever its last client leaves (here after
# every program that ends), and a client that connects in that moment is
# dropped, so the program that started next could not open the display.
export TW_XVFB_LOG=$TW_BUILD_DIR/xvfb-shell.log
: >"$TW_XVFB_LOG"
exec "${isolate[@]}" dbus-run-session -- xvfb-run -a -e "$TW_XVFB_LOG" -s "-screen 0 1600x1000x24 -noreset" \
    node --test --test-concurrency=1 tests/shell/
