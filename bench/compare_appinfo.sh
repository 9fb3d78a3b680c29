#!/usr/bin/env bash
# read_appinfo side by side with what a user would otherwise reach for, on
# the same generated content: Debian's python3-vdf (vdf.binary_loads per
# record) and the npm package binary-vdf-parser. Both read only layout 0x28,
# so they get the 0x28 file; this reader is timed on both layouts.
#
# Every contender reads the whole file once per round, in its own process
# (open, read, parse, names and types kept); the rounds alternate the
# contenders, so that the machine's load falls on all of them alike, and the
# table shows each one's median. Rounds are bounded by time: at least one,
# then more until the size's share of TW_BENCH_MINUTES (default 4) is spent
# or it has ROUNDS (3 for the 115,000-record file, 9 for the small one).
# The load average is printed beside every ratio. TW_APPINFO_RECORDS sets the
# large file's records (default 115,000, about 200 MB: a large real library's
# file). With the defaults it took 6 minutes at a load average of 8 to 11.
#
# Usage: bench/compare_appinfo.sh [BUILD_DIR (default build/linux)]
# Needs the build's bench_appinfo and "npm ci --prefix bench"; it builds and
# installs nothing.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${1:-build/linux}
bench_bin=$build/bench/bench_appinfo
minutes=${TW_BENCH_MINUTES:-4}
records=${TW_APPINFO_RECORDS:-115000}
if [ ! -x "$bench_bin" ]; then
    echo "compare_appinfo: $bench_bin is missing; run 'cmake --build $build --target bench_appinfo' first" >&2
    exit 2
fi
if [ ! -d bench/node_modules/binary-vdf-parser ]; then
    echo "compare_appinfo: binary-vdf-parser is missing; run 'npm ci --prefix bench' first" >&2
    exit 2
fi
python=python3
"$python" -c 'import vdf' 2>/dev/null || python=/usr/bin/python3
if ! "$python" -c 'import vdf' 2>/dev/null; then
    echo "compare_appinfo: python3-vdf is missing (Debian package python3-vdf)" >&2
    exit 2
fi

# Generated files live in a temp folder and go when the script ends.
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
"$bench_bin" --write "$tmp/big" "$records" >/dev/null
"$bench_bin" --write "$tmp/small" 3500 >/dev/null
cat "$tmp"/big/* "$tmp"/small/* >/dev/null  # warm the page cache

load() { cut -d' ' -f1-3 /proc/loadavg; }
field() { sed -n "s|.*$1=\([0-9.]*\).*|\1|p"; }
median() { sort -g | awk '{ v[NR] = $1 } END { print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'; }
row() {  # label, file of "ms MB/s apps" lines
    printf '%-44s %10.1f ms %9.1f MB/s %8s apps\n' "$1" "$(cut -d' ' -f1 "$2" | median)" \
        "$(cut -d' ' -f2 "$2" | median)" "$(cut -d' ' -f3 "$2" | sort -u | paste -sd/)"
}
keep() {  # file; reader output on standard input -> "ms MB/s apps"
    local out
    out=$(cat)
    printf '%s %s %s\n' "$(field ms <<<"$out")" "$(field MB/s <<<"$out")" "$(field apps <<<"$out")" >>"$1"
}

printf 'load average before: %s (%s processors)\n' "$(load)" "$(nproc)"
for size in big small; do
    f29=$tmp/$size/appinfo_29.vdf
    f28=$tmp/$size/appinfo_28.vdf
    rounds=3 share=3 # the big file gets 3/4 of the time
    [ "$size" = small ] && rounds=9 share=1
    stop=$((SECONDS + minutes * 60 * share / 4))
    printf '\n== %s: 0x29 %s bytes, 0x28 %s bytes (same records); load average %s\n' "$size" \
        "$(stat -c %s "$f29")" "$(stat -c %s "$f28")" "$(load)"
    rm -f "$tmp"/r.*
    done_rounds=0
    while [ "$done_rounds" -lt "$rounds" ] && { [ "$done_rounds" -eq 0 ] || [ "$SECONDS" -lt "$stop" ]; }; do
        "$bench_bin" --time "$f29" 1 | keep "$tmp/r.o29"
        "$bench_bin" --time "$f28" 1 | keep "$tmp/r.o28"
        "$python" bench/compare_appinfo.py "$f28" 1 | keep "$tmp/r.py"
        node --max-old-space-size=8192 bench/compare_appinfo.mjs "$f28" 1 | keep "$tmp/r.js"
        done_rounds=$((done_rounds + 1))
    done
    printf 'medians of %d rounds:\n' "$done_rounds"
    row "read_appinfo, layout 0x29 (whole call)" "$tmp/r.o29"
    row "read_appinfo, layout 0x28 (whole call)" "$tmp/r.o28"
    row "python3-vdf binary_loads per record, 0x28" "$tmp/r.py"
    row "npm binary-vdf-parser readVdf, 0x28" "$tmp/r.js"
    awk -v o29="$(cut -d' ' -f1 "$tmp/r.o29" | median)" -v o28="$(cut -d' ' -f1 "$tmp/r.o28" | median)" \
        -v py="$(cut -d' ' -f1 "$tmp/r.py" | median)" -v js="$(cut -d' ' -f1 "$tmp/r.js" | median)" \
        -v load="$(load)" 'BEGIN {
        faster = py < js ? py : js
        printf "ratio: faster of the two / read_appinfo 0x28 = %.0fx, / read_appinfo 0x29 = %.0fx (python %.0fx, npm %.0fx vs 0x28); load average %s\n",
               faster / o28, faster / o29, py / o28, js / o28, load }'
done
printf '\nload average after: %s\n' "$(load)"
