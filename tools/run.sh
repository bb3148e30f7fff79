#!/usr/bin/env bash
# ./kzc run: the app on its embedded defaults. Starts the stand-in analysis service on loopback
# port 8600 (a free one when that is taken) with a demo account, then the windowed app (with a display) or the headless
# measurement road (without one), and keeps the service running for the viewer address until
# Ctrl-C, whether or not it runs on a terminal (with CI set, or --once, it stops at the end).
# Extra arguments go to the app.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

usage() {
    cat <<'TEXT'
usage: ./kzc run [--once] [APP OPTIONS...]
Starts the stand-in analysis service on 127.0.0.1:8600 (when that port is taken, on a free one,
and says so) with a demo account (its password is made once per data folder), then the app: the window when a display is there, else the headless
measurement road with the demo subject. Afterwards the service keeps running, so the printed
viewer address stays reachable, until Ctrl-C.
  --once        stop the service when the app ends (also when CI is set)
  -h, --help    this text
APP OPTIONS go to the app (kzc --help lists them), e.g. --headset sim,loss=0.02
environment: KZC_DATA_DIR (default $XDG_DATA_HOME/kzc, else ~/.local/share/kzc) holds the app's
and the service's data; CI set: as --once.
TEXT
}

once=0
app_args=()
for arg in "$@"; do
    case "$arg" in
        -h|--help) usage; exit 0 ;;
        --once) once=1 ;;
        *) app_args+=("$arg") ;;
    esac
done
[ -n "${CI:-}" ] && once=1
bin="$root/build/default/bin"
# What this script makes (folders, the service's log, the demo password) is its owner's alone:
# the demo's data holds children's records too.
umask 077
data="${KZC_DATA_DIR:-${XDG_DATA_HOME:-$HOME/.local/share}/kzc}"
service_data="$data/service"
mkdir -p "$service_data"

email="demo@kzc.local"
password_file="$service_data/demo-password"
if ! "$bin/kzc-service" list-accounts --data "$service_data" 2>/dev/null | grep -q "^$email"; then
    # A fresh random password per data folder, readable only by its owner (umask above).
    head -c 12 /dev/urandom | base64 | tr -d '/+=' > "$password_file"
    "$bin/kzc-service" add-account --data "$service_data" --email "$email" --password-stdin \
        --center-name "示范检测中心" --center-code "DEMO01" --center-type "school" \
        --member-name "演示操作员" --quota 1000 < "$password_file" >/dev/null
fi
password=$(cat "$password_file")

# One port across runs, so that the result addresses of earlier runs keep working.
demo_port=8600
service_pid=
trap '[ -n "$service_pid" ] && kill $service_pid 2>/dev/null; true' EXIT
# Starts the service on PORT; true once it answers there, false when it ended first.
start_service() {
    rm -f "$service_data/service.url"
    "$bin/kzc-service" serve --data "$service_data" --listen "127.0.0.1:$1" > "$service_data/service.log" 2>&1 &
    service_pid=$!
    for _ in $(seq 1 200); do
        [ -s "$service_data/service.url" ] && return 0
        kill -0 $service_pid 2>/dev/null || { wait $service_pid || true; service_pid=; return 1; }
        sleep 0.05
    done
    [ -s "$service_data/service.url" ]
}
if ! start_service $demo_port; then
    if grep -q "Address already in use" "$service_data/service.log" && start_service 0; then
        echo "[kzc] port $demo_port is taken (another ./kzc run?); the service uses a free port this time"
    else
        echo "[kzc] the analysis service did not start; see $service_data/service.log" >&2
        exit 1
    fi
fi
url=$(cat "$service_data/service.url")

echo "[kzc] analysis service: $url (data in $service_data)"
echo "[kzc] demo account: $email / $password"

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && "$bin/kzc" --has-window 2>/dev/null; then
    echo "[kzc] the window opens; its log: $data/app/kzc.log"
    "$bin/kzc" --service-url "$url" --data-dir "$data/app" --headset sim ${app_args[@]+"${app_args[@]}"} || true
else
    echo "[kzc] no display: running the measurement road headless"
    status=0
    KZC_PASSWORD="$password" "$bin/kzc" --headless --road measure --email "$email" \
        --subject "$root/assets/operator/demo_subject.json" \
        --service-url "$url" --data-dir "$data/app" --headset sim ${app_args[@]+"${app_args[@]}"} || status=$?
    echo "[kzc] app data and log: $data/app (log: $data/app/kzc.log)"
    if [ $status -ne 0 ]; then
        echo "[kzc] the road did not finish (exit $status)" >&2
        exit $status
    fi
fi
if [ $once = 0 ]; then
    echo "[kzc] the service keeps running for the viewer address; press Ctrl-C to stop"
    wait $service_pid || true
fi
