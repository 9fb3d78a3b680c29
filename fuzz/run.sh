#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each for a bounded time from a
# generated seed corpus. Usage: fuzz/run.sh [SECONDS per target, default 60]
# Findings (crash-*, leak-*, timeout-*) are left in build/fuzz/findings.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-60}
build=build/fuzz
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}

CC=clang CXX=clang++ cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTW_BUILD_FUZZ=ON -DTW_BUILD_TESTS=OFF -DTW_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$(nproc)" --target fuzz_appinfo fuzz_text_readers fuzz_keyvalues fuzz_seeds

seeds=$build/seeds
rm -rf "$seeds"
"$build/fuzz/fuzz_seeds" "$seeds"
mkdir -p "$build/findings"

status=0
for target in appinfo text_readers keyvalues; do
    corpus=$build/corpus/$target
    mkdir -p "$corpus"
    case $target in
        appinfo) seed_dir=$seeds/appinfo ;;
        text_readers) seed_dir=$seeds/text ;;
        keyvalues) seed_dir=$seeds/keyvalues ;;
    esac
    echo "==> fuzz_$target for ${seconds}s"
    if ! "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -max_len=65536 -timeout=10 \
        -artifact_prefix="$build/findings/${target}-" -print_final_stats=1 \
        "$corpus" "$seed_dir" 2>"$build/fuzz_$target.log"; then
        status=1
    fi
    grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|stat::new_units_added)|ERROR|Done" \
        "$build/fuzz_$target.log" || true
done
exit $status
