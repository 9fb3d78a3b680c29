#!/usr/bin/env bash
# The README's start command. Installs what it needs, builds the Linux
# program and starts it:
#  - with a Steam client on this machine (~/.steam/steam exists): the program
#    itself, on your Steam client;
#  - without one: a demo sandbox (scripts/demo.sh) with a sample library, a
#    stand-in Steam client and a stand-in Steamworks library.
# Without a display it runs on a virtual display (Xvfb), saves a screenshot
# under build/screenshots/ once the library shows, and keeps running until
# interrupted.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "==> Checking build dependencies"
scripts/deps.sh run
echo "==> Configuring (linux)"
cmake --preset linux >/dev/null

if [ -e "$HOME/.steam/steam" ]; then
    echo "==> Steam client found ($HOME/.steam/steam)"
    echo "==> Building (linux)"
    cmake --build --preset linux -j "$(nproc)" --target tarn_wick tw_x11_window
    exec scripts/launch.sh "$PWD/build/linux/src/tarn-wick" "$PWD/build/screenshots/tarn-wick.png"
fi

echo "==> No Steam client found on this machine ($HOME/.steam/steam does not exist)."
echo "    Starting the demo instead: a sandbox with made-up games, a stand-in Steam client"
echo "    and a stand-in Steamworks library. Your own files are not touched."
exec scripts/demo.sh
