#!/usr/bin/env bash
# Times `runtally otlp --out` on a scanned history beside `runtally report --since all --format json` and a plain
# write of the same number of bytes, and reports the peak memory of the export.
# Usage: bench/otlp_export.sh HOME [RUNTALLY_BINARY]   (HOME holds a scanned history)
set -euo pipefail
home=${1:?usage: bench/otlp_export.sh HOME [RUNTALLY_BINARY]}
binary=${2:-"$(dirname "$0")/../build/release/app/runtally"}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

seconds() { /usr/bin/time -f %e -o "$out/t" "$@" >/dev/null 2>&1; cat "$out/t"; }

report=$(HOME=$home seconds "$binary" report --since all --format json)
/usr/bin/time -f "%e %M" -o "$out/otlp.t" env HOME="$home" "$binary" otlp --out "$out/traces.jsonl" --since all \
    >"$out/otlp.txt"
read -r otlp kb <"$out/otlp.t"
bytes=$(stat -c %s "$out/traces.jsonl")
rm -f "$out/traces.jsonl"
write=$(seconds dd if=/dev/zero of="$out/bytes" bs=1M count=$((bytes / 1048576 + 1)) conv=fsync)
rm -f "$out/bytes"
echo "$(cat "$out/otlp.txt")"
echo "report --since all --format json: ${report} s"
echo "otlp --out: ${otlp} s, peak ${kb} KB; writing ${bytes} bytes: ${write} s"
awk -v o="$otlp" -v r="$report" -v w="$write" \
    'BEGIN { printf "otlp / (2 x report + write) = %.2f\n", o / (2 * r + w) }'
