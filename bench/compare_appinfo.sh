#!/usr/bin/env bash
# read_appinfo side by side with what a user would otherwise reach for, on
# the same generated content: Debian's python3-vdf (vdf.binary_loads per
# record) and the npm package binary-vdf-parser. Both read only layout 0x28,
# so they get the 0x28 file; this reader is timed on both layouts.
# Usage: bench/compare_appinfo.sh [BUILD_DIR (default build/linux)]
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
bench_bin=$build/bench/bench_appinfo
cmake --build "$build" --target bench_appinfo >/dev/null

python=python3
"$python" -c 'import vdf' 2>/dev/null || python=/usr/bin/python3
[ -d bench/node_modules/binary-vdf-parser ] || (cd bench && npm install --no-audit --no-fund --silent)

# Generated files live in a temp folder and go when the script ends.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench_bin" --write "$tmp/big" 115000 >/dev/null
"$bench_bin" --write "$tmp/small" 3500 >/dev/null
cat "$tmp"/big/* "$tmp"/small/* >/dev/null  # warm the page cache

field() { sed -n "s|.*$1=\([0-9.]*\).*|\1|p"; }
row() {  # label, reader output
    printf '%-44s %10s ms %9s MB/s %8s apps\n' "$1" "$(field ms <<<"$2")" "$(field MB/s <<<"$2")" \
        "$(field apps <<<"$2")"
}

printf 'load average before: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
for size in big small; do
    f29=$tmp/$size/appinfo_29.vdf
    f28=$tmp/$size/appinfo_28.vdf
    reps=3
    [ "$size" = small ] && reps=20
    printf '\n== %s: 0x29 %s bytes, 0x28 %s bytes (same records)\n' "$size" \
        "$(stat -c %s "$f29")" "$(stat -c %s "$f28")"
    ours29=$("$bench_bin" --time "$f29" "$reps")
    ours28=$("$bench_bin" --time "$f28" "$reps")
    py=$("$python" bench/compare_appinfo.py "$f28" 1)
    js=$(node --max-old-space-size=8192 bench/compare_appinfo.mjs "$f28" 1)
    row "read_appinfo, layout 0x29 (whole call)" "$ours29"
    row "read_appinfo, layout 0x28 (whole call)" "$ours28"
    row "python3-vdf binary_loads per record, 0x28" "$py"
    row "npm binary-vdf-parser readVdf, 0x28" "$js"
    awk -v o29="$(field ms <<<"$ours29")" -v o28="$(field ms <<<"$ours28")" \
        -v py="$(field ms <<<"$py")" -v js="$(field ms <<<"$js")" 'BEGIN {
        faster = py < js ? py : js
        printf "ratio: faster of the two / read_appinfo 0x28 = %.0fx, / read_appinfo 0x29 = %.0fx (python %.0fx, npm %.0fx vs 0x28)\n",
               faster / o28, faster / o29, py / o28, js / o28 }'
done
printf '\nload average after: %s\n' "$(cut -d' ' -f1-3 /proc/loadavg)"
