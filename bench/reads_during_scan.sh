#!/usr/bin/env bash
# Times the read commands while a forced scan rewrites a heavy user's store: a generated history of about
# 100,000 turns and 6 million steps (12,700 transcripts, 7,300,000 lines, about 9 GB), scanned once first.
# Usage: [ROUNDS=5] bench/reads_during_scan.sh [WORKDIR]   (default /tmp/runtally-heavy; the tree is kept for reruns)
set -euo pipefail
cd "$(dirname "$0")/.."
work=${1:-/tmp/runtally-heavy}

scripts/setup
cmake --preset release >/dev/null
cmake --build --preset release --target runtally gen_workbuddy reads_during_scan >/dev/null
bin=build/release

if [[ ! -d $work/.workbuddy ]]; then
    echo "generating the history in $work ..."
    "$bin/tools/gen_workbuddy" --out "$work" --sessions 12700 --lines 7300000 >/dev/null
fi
HOME="$work" "$bin/app/runtally" scan >/dev/null
HOME="$work" "$bin/bench/reads_during_scan" "${ROUNDS:-5}"
