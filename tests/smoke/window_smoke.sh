#!/usr/bin/env bash
# Starts the real window under a virtual display, waits until the page has been drawn and keeps a screenshot.
# Usage: window_smoke.sh RUNTALLY_BINARY SCREENSHOT.png
set -u
if [[ ${1:-} == --inner ]]; then
    inner_mode=1
    shift
fi
binary=$1
shot=$2
if ! command -v xvfb-run >/dev/null || [[ ! -x /usr/bin/import ]]; then
    echo "SKIP: xvfb-run or ImageMagick's import is missing"
    exit 0
fi

# Runs inside the virtual display: a drawn page has many colours, a blank window a handful.
inner() {
    "$binary" 2>"$HOME/window.log" &
    local pid=$! colours=0
    for _ in $(seq 1 60); do
        sleep 0.5
        if ! kill -0 "$pid" 2>/dev/null; then
            echo "the window exited early:"; cat "$HOME/window.log"; return 1
        fi
        /usr/bin/import -window root "$shot" 2>/dev/null || continue
        colours=$(/usr/bin/identify -format '%k' "$shot" 2>/dev/null || echo 0)
        if ((colours > 100)); then break; fi
    done
    kill "$pid"
    wait "$pid" 2>/dev/null
    if ((colours <= 100)); then echo "the page was not drawn (colours: $colours)"; return 1; fi
    echo "window drawn ($colours colours), screenshot in $shot"
}
if [[ -n ${inner_mode:-} ]]; then
    home=$(mktemp -d)
    trap 'rm -rf "$home"' EXIT
    export HOME=$home
    inner
else
    xvfb-run -a -s "-screen 0 1600x1000x24" "$0" --inner "$binary" "$shot"
fi
