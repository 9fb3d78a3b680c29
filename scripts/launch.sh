#!/usr/bin/env bash
# Starts the program in the current environment (HOME decides whose Steam
# folder and data folder it uses) and keeps it running until it ends or the
# user interrupts.
#
#   scripts/launch.sh <program> <screenshot.png>
#
# With a display (DISPLAY or WAYLAND_DISPLAY) the window opens there. Without
# one the program runs on a virtual X display (Xvfb) with a private session
# bus; once the game library is shown, a screenshot of the window is saved to
# <screenshot.png> and its path printed.
set -euo pipefail
exe=$1
shot=$2
here=$(cd "$(dirname "$0")" && pwd)
build=${TW_BUILD_DIR:-$here/../build/linux}

if [ "${TW_LAUNCH_INNER:-}" != 1 ] && { [ -n "${DISPLAY:-}" ] || [ -n "${WAYLAND_DISPLAY:-}" ]; }; then
    echo "==> Starting Tarn Wick (close it from its tray menu, or press Ctrl+C here)"
    exec "$exe"
fi

if [ "${TW_LAUNCH_INNER:-}" != 1 ]; then
    echo "==> No display found (DISPLAY and WAYLAND_DISPLAY are unset): using a virtual display (Xvfb)"
    export TW_LAUNCH_INNER=1 NO_AT_BRIDGE=1 GTK_A11Y=none
    exec dbus-run-session -- xvfb-run -a -s "-screen 0 1600x1000x24 -noreset" "$0" "$@"
fi

# Inside Xvfb and the private bus.
data_home=${XDG_DATA_HOME:-$HOME/.local/share}
log="$data_home/Tarn Wick/debug.log"
log_start=0
[ -f "$log" ] && log_start=$(stat -c %s "$log")

"$exe" &
app=$!
trap 'kill "$app" 2>/dev/null || :; wait "$app" 2>/dev/null || :' INT TERM
trap 'kill "$app" 2>/dev/null || :' EXIT

# The library is on screen once the engine has read it (its log line) and the
# page's next poll has drawn it (it polls every second).
shown=""
for _ in $(seq 1 120); do
    kill -0 "$app" 2>/dev/null || break
    if [ -f "$log" ] && tail -c +"$((log_start + 1))" "$log" | grep -qE '游戏 [0-9]+ 个|读取到 [0-9]+ 个游戏|读取库存失败'; then
        shown=1
        break
    fi
    sleep 0.5
done
if [ -n "$shown" ]; then
    sleep 3
    mkdir -p "$(dirname "$shot")"
    geometry=""
    if [ -x "$build/tests/support/x11_window/x11_window" ]; then
        geometry=$("$build/tests/support/x11_window/x11_window" state 'Tarn Wick · 挂时长控制台' 2>/dev/null |
            sed -n 's/^viewable \([0-9]*x[0-9]*+[0-9-]*+[0-9-]*\)$/\1/p' | head -n 1) || geometry=""
    fi
    if [ -n "$geometry" ]; then
        import -window root -crop "$geometry" +repage "$shot"
    else
        import -window root "$shot"
    fi
    echo "==> The library is shown. Screenshot of the window: $shot"
else
    echo "==> The program did not show its library within a minute; see $log" >&2
fi
echo "==> Tarn Wick keeps running on the virtual display; press Ctrl+C to stop it"
wait "$app"
