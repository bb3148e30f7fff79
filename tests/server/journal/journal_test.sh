#!/bin/sh
# kzc-service under systemd writes journal entries when its standard error is the journal:
# JOURNAL_STREAM names that stream, and the entries go to the journal's socket. Run in a mount
# namespace of its own, with a stand-in socket (a Python listener) where journald's would be.
# Usage: journal_test.sh KZC_SERVICE
set -eu
service=$1
if [ "$(id -u)" != 0 ] || ! unshare --mount true 2>/dev/null; then
    echo "needs root and mount namespaces"
    exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cat > "$work/inside.sh" <<'INSIDE'
set -eu
service=$1 work=$2
mkdir -p /run/systemd
mount -t tmpfs none /run/systemd
mkdir /run/systemd/journal
python3 - "$work/entries" <<'PY' &
import socket, sys
s = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
s.bind('/run/systemd/journal/socket')
s.settimeout(5)
with open(sys.argv[1], 'wb') as f:
    try:
        while True:
            f.write(s.recv(65536).replace(b'\n', b'\t') + b'\n')
            f.flush()
    except socket.timeout:
        pass
PY
listener=$!
while [ ! -S /run/systemd/journal/socket ]; do sleep 0.05; done
: > "$work/stderr"
JOURNAL_STREAM=$(stat -c '%d:%i' "$work/stderr") "$service" serve --data "$work/data" --listen 127.0.0.1:0 \
    > "$work/stdout" 2>> "$work/stderr" &
pid=$!
for _ in $(seq 100); do grep -q '^listening' "$work/stdout" 2>/dev/null && break; sleep 0.1; done
url=$(sed -n 's/^listening //p' "$work/stdout")
curl -s -D "$work/headers" -o /dev/null "${url}health"
curl -s -o /dev/null --data 'mode=login&member_email=a%40b.cn&member_pass=Journal-Pw-5512' "${url}member"
kill "$pid"
wait "$pid" || true
wait "$listener"
INSIDE
unshare --mount --propagation private sh "$work/inside.sh" "$service" "$work"

fail() { echo "FAIL: $*"; echo "--- entries"; cat "$work/entries"; echo "--- stderr"; cat "$work/stderr"; exit 1; }
id=$(tr -d '\r' < "$work/headers" | sed -n 's/^[Xx]-[Rr]equest-[Ii]d: //p')
[ -n "$id" ] || fail "no X-Request-Id in the reply"
grep "KZC_EVENT=request" "$work/entries" | grep "KZC_REQUEST_ID=$id	" | grep "KZC_ROUTE=/health	" \
    | grep "KZC_METHOD=GET	" | grep "KZC_STATUS=200	" | grep -q "KZC_DURATION_MS=" \
    || fail "no request entry for the health check $id"
grep "KZC_EVENT=request" "$work/entries" | grep "KZC_ROUTE=/member	" | grep -q "KZC_STATUS=401	" \
    || fail "no request entry for the refused sign-in"
grep "KZC_EVENT=message" "$work/entries" | grep -q "PRIORITY=6" || fail "no message entry"
grep -q "Journal-Pw-5512" "$work/entries" && fail "the password reached the journal"
[ ! -s "$work/stderr" ] || fail "lines on standard error besides the journal"
echo "journal entries: $(wc -l < "$work/entries")"
