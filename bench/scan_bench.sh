#!/usr/bin/env bash
# Measures `runtally scan` on a generated heavy-user tree (2,000 transcripts, 1,000,000 lines, about 1.3 GB):
# a cold scan next to the floor of scan_floor, a rescan with nothing changed next to listing and stat-ing the
# same files, and a rescan after touching 1% of the transcripts.
# Usage: [ROUNDS=5] bench/scan_bench.sh [WORKDIR]   (default /tmp/runtally-scan-bench; the tree is kept for reruns)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-/tmp/runtally-scan-bench}

scripts/setup
cmake --preset release >/dev/null
cmake --build --preset release --target runtally gen_workbuddy scan_floor >/dev/null
bin=build/release

if [[ ! -d $work/.workbuddy ]]; then
    echo "generating the tree in $work ..."
    "$bin/tools/gen_workbuddy" --out "$work" --sessions 2000 --lines 1000000 >/dev/null
fi
root=$work/.workbuddy
store="$work/Library/Application Support/com.halvoren.runtally"
bytes=$(find "$root/projects" -name '*.jsonl' -printf '%s\n' | awk '{s += $1} END {print s}')
lines=$(find "$root/projects" -name '*.jsonl' -exec cat {} + | wc -l)
mb=$(awk -v b="$bytes" 'BEGIN {printf "%.0f", b / 1e6}')
echo "tree: $lines lines, $mb MB"

source bench/measure.sh
rate() { awk -v s="$1" -v b="$bytes" -v l="$lines" 'BEGIN {printf "%.0f MB/s, %.0f lines/s", b / 1e6 / s, l / s}'; }
rounds=${ROUNDS:-5}

sync
read -r floor_s cold_s cold_mb < <(cold_rounds "$rounds" "$root/projects" "$work")
echo "floor (simdjson + one row per step):   ${floor_s} s, $(rate "$floor_s") (median of $rounds)"
echo "cold scan:                             ${cold_s} s, $(rate "$cold_s"), peak ${cold_mb} MB (median of $rounds)"
awk -v a="$cold_s" -v b="$floor_s" 'BEGIN {printf "  cold scan / floor = %.2fx\n", a / b}'

read -r list_s _ < <(measure find "$root/projects" -name '*.jsonl' -printf '%s %T@\n')
read -r rescan_s rescan_mb < <(measure env HOME="$work" "$bin/app/runtally" scan)
echo "rescan, nothing changed:               ${rescan_s} s (list + stat: ${list_s} s), peak ${rescan_mb} MB"

mapfile -t touched < <(find "$root/projects" -name '*.jsonl' | sort | awk 'NR % 100 == 0')
touched_bytes=$(du -cb "${touched[@]}" | tail -1 | cut -f1)
touch "${touched[@]}"
read -r touch_s _ < <(measure env HOME="$work" "$bin/app/runtally" scan)
awk -v s="$touch_s" -v n="${#touched[@]}" -v b="$touched_bytes" \
    'BEGIN {printf "rescan after touching %d files (%.0f MB): %.2f s\n", n, b / 1e6, s}'
