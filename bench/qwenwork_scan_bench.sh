#!/usr/bin/env bash
# Measures `runtally scan --agent qwenwork` on a generated tree of QwenWork transcripts (2,000 sessions,
# 1,000,000 lines, about 1.3 GB) next to the floor of scan_floor, and the database unit of a generated agents.db
# (2,000 sub-chats, 20,000 tasks) on its own: time and peak RSS of each.
# Usage: [ROUNDS=5] bench/qwenwork_scan_bench.sh [WORKDIR] [PRESET]   (defaults /tmp/runtally-qwen-bench, release)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-/tmp/runtally-qwen-bench}
preset=${2:-release}

cmake --preset "$preset" >/dev/null
cmake --build --preset "$preset" --target runtally gen_qwenwork scan_floor >/dev/null
bin=build/$preset

# The folder names the generator's shape, so a tree written by an older generator is never measured.
tree=$work/transcripts-shape2
dbhome=$work/database
if [[ ! -d $tree/.qwenworkcn ]]; then
    echo "generating the transcript tree in $tree ..."
    "$bin/tools/gen_qwenwork" --out "$tree" --sessions 2000 --lines 1000000
fi
if [[ ! -d $dbhome/.qwenworkcn ]]; then
    "$bin/tools/gen_qwenwork" --out "$dbhome" --lines 0 --sub-chats 2000 --tasks 20000
fi
root=$tree/.qwenworkcn
bytes=$(find "$root/projects" -name '*.jsonl' -printf '%s\n' | awk '{s += $1} END {print s}')
lines=$(find "$root/projects" -name '*.jsonl' -exec cat {} + | wc -l)
echo "tree: $lines lines, $(awk -v b="$bytes" 'BEGIN {printf "%.0f", b / 1e6}') MB"

source bench/measure.sh
rounds=${ROUNDS:-5}

sync
read -r floor_s cold_s cold_mb < <(cold_rounds "$rounds" "$root/projects" "$tree" --agent qwenwork)
echo "floor (simdjson + one row per step):   ${floor_s} s (median of $rounds)"
echo "cold scan of the transcripts:          ${cold_s} s (median of $rounds), peak ${cold_mb} MB"
awk -v a="$cold_s" -v b="$floor_s" 'BEGIN {printf "  cold scan / floor = %.2fx\n", a / b}'

rm -rf "$dbhome/Library/Application Support/com.halvoren.runtally"
read -r db_s db_mb < <(measure env HOME="$dbhome" "$bin/app/runtally" scan --agent qwenwork)
echo "cold scan of agents.db (2,000 sub-chats, 20,000 tasks): ${db_s} s, peak ${db_mb} MB"
