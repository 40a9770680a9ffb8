# Helpers for the scan benchmarks; sourced, not run. Expects $work and $bin.

# Prints "seconds peak_rss_MB" of a command.
measure() {
    /usr/bin/time -f '%e %M' -o "$work/time.txt" "$@" >/dev/null
    awk '{printf "%.2f %.0f\n", $1, $2 / 1024}' "$work/time.txt"
}

# The median of the numbers on standard input.
median() { sort -n | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }

# cold_rounds ROUNDS PROJECTS HOME [AGENT_ARGS...]: the floor on PROJECTS and a cold `runtally scan` with HOME,
# ROUNDS times, each scan right after its floor so a busy spell on a shared machine slows both. Prints the
# medians "floor_s scan_s scan_peak_MB" and the ratio of the medians.
cold_rounds() {
    local rounds=$1 projects=$2 home=$3
    shift 3
    local store="$home/Library/Application Support/com.halvoren.runtally"
    local floors=() scans=() peaks=() f s m
    for ((i = 0; i < rounds; i++)); do
        read -r f _ < <(measure "$bin/bench/scan_floor" "$projects" "$work/floor.db")
        rm -rf "$store"
        read -r s m < <(measure env HOME="$home" "$bin/app/runtally" scan "$@")
        floors+=("$f") scans+=("$s") peaks+=("$m")
        echo "  round $((i + 1)): floor ${f} s, cold scan ${s} s" >&2
    done
    f=$(printf '%s\n' "${floors[@]}" | median)
    s=$(printf '%s\n' "${scans[@]}" | median)
    m=$(printf '%s\n' "${peaks[@]}" | median)
    echo "$f $s $m"
}
