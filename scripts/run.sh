#!/usr/bin/env bash
# Builds the Linux program and starts it. Installs what it needs first.
set -euo pipefail
cd "$(dirname "$0")/.."
echo "==> Checking build dependencies"
scripts/deps.sh run
echo "==> Building (linux)"
cmake --preset linux >/dev/null
cmake --build --preset linux -j "$(nproc)"
echo "==> Starting Tarn Wick"
exec build/linux/src/tarn-wick
