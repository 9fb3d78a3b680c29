#!/usr/bin/env bash
# Builds everything (Linux, Linux with sanitizers, Windows) and runs every
# test suite (Linux, Linux under ASan/UBSan, Windows under wine, then the
# suites in scripts/test.d/). Installs what it needs first.
set -euo pipefail
# The program speaks zh-CN in every test that does not choose otherwise,
# whatever the machine's locale.
export TARN_WICK_LANGUAGE=zh-CN
cd "$(dirname "$0")/.."
root=$PWD

step() { printf '\n==> %s\n' "$*"; }

step "Checking build and test dependencies"
scripts/deps.sh test

step "Installing the real Steamworks libraries for the worker tests (npm, tests/steamworks)"
# Pinned by its package-lock.json; never committed, never shipped.
npm ci --prefix tests/steamworks --ignore-scripts --no-audit --no-fund --loglevel=error

jobs=$(nproc)

for preset in linux linux-asan; do
    step "Configuring and building ($preset)"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
done

step "Configuring and building (windows, mingw-w64)"
# shellcheck source=scripts/wine-env.sh
. scripts/wine-env.sh
cmake --preset windows >/dev/null
cmake --build --preset windows -j "$jobs"

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

for preset in linux linux-asan; do
    step "Running tests ($preset)"
    ctest --preset "$preset" -j "$jobs"
done

step "Running tests (windows, under wine)"
tw_wine_start
trap tw_wine_stop EXIT
# One at a time: under wine the tests share one temporary folder and one
# process list, and a loaded wineserver slows process start-up a lot.
ctest --preset windows -j 1
tw_wine_stop
trap - EXIT

for suite in scripts/test.d/*.sh; do
    [ -e "$suite" ] || continue
    step "Running $(basename "$suite" .sh)"
    bash "$suite"
done

step "All test suites passed"
