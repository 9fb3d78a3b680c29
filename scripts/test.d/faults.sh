#!/usr/bin/env bash
# The fault suite: the real program, as the end-to-end suite runs it (Xvfb, a
# private session bus, WebKitWebDriver, a sandbox HOME with the sample Steam
# library and the stand-ins for the Steam client and the Steamworks library),
# treated the way a careless disk, a strange Steam folder or an impatient
# user would: SIGKILL while idling and while saving, hundreds of start/stop
# cycles, bad files in the Steam folder, a read-only data folder. Each check
# prints its figures. Takes a few minutes.
#
#   scripts/test.d/faults.sh                      every check
#   scripts/test.d/faults.sh tests/faults/kill.test.mjs
#   scripts/test.d/faults.sh --test-name-pattern=read-only tests/faults/config.test.mjs
#
# TW_BUILD_DIR chooses the build (default build/linux); TW_FAULT_SEED repeats
# the random choices of an earlier run (each run prints its seed).
set -euo pipefail
# The program speaks zh-CN in every test that does not choose otherwise,
# whatever the machine's locale.
export TARN_WICK_LANGUAGE=zh-CN
cd "$(dirname "$0")/../.."
export TW_BUILD_DIR=${TW_BUILD_DIR:-$PWD/build/linux}
cmake --build "$TW_BUILD_DIR" --target tarn_wick tw_fake_steam fake_steam_api tw_x11_window \
    tw_demo_library >/dev/null
export NO_AT_BRIDGE=1
# A private process namespace where one is allowed (root, as in CI): the
# program watches for a process named "steam", and another test run's
# stand-in client on the same machine must not count as this one's.
# Its first process is a shell that reaps the workers orphaned by the kills
# quietly (dbus-run-session in that place would report each one).
isolate=()
if unshare --pid --fork --mount-proc true 2>/dev/null; then
    isolate=(unshare --pid --fork --mount-proc bash -c '"$@" & wait $!' reaper)
fi
args=("$@")
[ ${#args[@]} -gt 0 ] || args=(tests/faults/)
# The X server's own messages, for a start that finds no display. -noreset:
# by default Xvfb starts over whenever its last client leaves (here after
# every program that ends), and a client that connects in that moment is
# dropped, so the program that started next could not open the display.
export TW_XVFB_LOG=$TW_BUILD_DIR/xvfb-faults.log
: >"$TW_XVFB_LOG"
exec "${isolate[@]}" dbus-run-session -- xvfb-run -a -e "$TW_XVFB_LOG" -s "-screen 0 1600x1000x24 -noreset" \
    node --test --test-concurrency=1 "${args[@]}"
