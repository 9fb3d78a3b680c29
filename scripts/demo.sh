#!/usr/bin/env bash
# Starts Tarn Wick in a demo sandbox, for machines without a Steam client:
# a private HOME holding a sample Steam library (a few dozen made-up games
# with generated covers, installed and not installed), a stand-in Steam
# client process and a stand-in Steamworks library, so that the whole flow
# (library, ticking, idling, stopping, clearing, even uninstalling the
# sandbox's copy of the program) can be tried. Nothing outside the sandbox
# folder is read or written: no real Steam account or game is involved.
#
#   scripts/demo.sh            (TW_DEMO_DIR chooses the sandbox folder)
set -euo pipefail
cd "$(dirname "$0")/.."
root=$PWD
build=${TW_BUILD_DIR:-$root/build/linux}

if [ ! -f "$build/CMakeCache.txt" ]; then
    cmake --preset linux >/dev/null
fi
echo "==> Building the program and the demo's stand-ins"
cmake --build "$build" -j "$(nproc)" --target tarn_wick tw_demo_library tw_fake_steam fake_steam_api tw_x11_window

box=${TW_DEMO_DIR:-$(mktemp -d "${TMPDIR:-/tmp}/tarn-wick-demo.XXXXXX")}
mkdir -p "$box"
box=$(cd "$box" && pwd)
home="$box/home"
steam="$home/.local/share/Steam"
if [ ! -d "$steam/steamapps" ]; then
    echo "==> Writing the sample Steam library"
    mkdir -p "$home/.steam"
    "$build/tests/e2e/demo_library/tw_demo_library" "$steam" \
        "$build/tests/support/fake_steam_api/fake_steam_api/libsteam_api.so"
    ln -sfn "$steam" "$home/.steam/steam"
fi

# A copy of the program: uninstalling inside the demo removes this copy only.
app="$box/app"
mkdir -p "$app/icons"
cp -f "$build/src/tarn-wick" "$build/src/libtarn-wick-shell.so" "$app/"
cp -f "$build/src/icons/"* "$app/icons/" 2>/dev/null || :

# The stand-in Steam client: a process named "steam" that the program finds
# running. Stopping it (kill the PID below) shows what happens when the real
# client closes while games are being idled.
"$build/tests/support/fake_steam/steam" &
client=$!
trap 'kill "$client" 2>/dev/null || :' EXIT

cat <<INFO
==> Demo sandbox: $box
    HOME for the program:       $home
    sample Steam folder:        $steam
    stand-in Steam client:      PID $client
    program data (config.json): $home/.local/share/Tarn Wick
    This is a demo: the games are made up, no Steam account is used, and
    nothing outside the sandbox folder is touched. Delete the folder when done.
INFO

export HOME="$home"
unset XDG_CONFIG_HOME XDG_DATA_HOME XDG_CACHE_HOME XDG_STATE_HOME
export TW_BUILD_DIR="$build"
status=0
"$root/scripts/launch.sh" "$app/tarn-wick" "$root/build/screenshots/demo.png" || status=$?
exit "$status"
