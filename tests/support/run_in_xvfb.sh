#!/bin/sh
# Runs a command inside a virtual X display of its own. Xvfb picks a free display number itself
# (-displayfd), so tests started in parallel never race for one, as `xvfb-run -a` can.
set -eu
dir=$(mktemp -d "${TMPDIR:-/tmp}/kzc-xvfb-XXXXXX")
Xvfb -displayfd 3 -nolisten tcp -screen 0 1920x1080x24 3>"$dir/display" 2>"$dir/log" &
xvfb=$!
cleanup() {
    kill "$xvfb" 2>/dev/null || true
    wait "$xvfb" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT INT TERM
tries=0
until [ -s "$dir/display" ]; do
    if ! kill -0 "$xvfb" 2>/dev/null || [ $tries -ge 600 ]; then
        echo "run_in_xvfb: Xvfb did not start:" >&2
        cat "$dir/log" >&2
        exit 1
    fi
    tries=$((tries + 1))
    sleep 0.1
done
DISPLAY=:$(head -n1 "$dir/display")
export DISPLAY
status=0
"$@" || status=$?
exit $status
