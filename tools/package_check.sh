#!/usr/bin/env bash
# Proves the Debian packages end to end. Run as root from the project root:
#   tools/package_check.sh
# It builds the packages (./kzc package), checks them with lintian (any error fails), makes a
# clean Debian 12 root with mmdebstrap and installs both there with `apt-get install ./...deb`,
# so that only their declared dependencies come in. In that root it starts the installed service
# the way its systemd unit does (its user, configuration file and command line; no systemd is
# needed), adds an account with the installed kzc-service as an administrator would, and runs
# the measurement road with the installed app as an ordinary user. KEEP=1 leaves the root for a
# look. CMAKE_BUILD_PARALLEL_LEVEL limits the build's jobs.
set -Eeuo pipefail
cd "$(dirname "$(readlink -f "$0")")/.."

say() { printf '[package-check] %s\n' "$*" >&2; }
fail() { say "FAILED: $*"; exit 1; }
trap 'rc=$?; [ $rc = 0 ] || say "failed (exit $rc) at line $LINENO: $BASH_COMMAND"' ERR
[ "$(id -u)" = 0 ] || fail "run as root (it makes a root with mmdebstrap and installs into it)"

# 1. The packages.
./kzc package
shopt -s nullglob
debs=(build/default/packages/*.deb)
[ ${#debs[@]} = 2 ] || fail "expected two packages in build/default/packages, found ${#debs[@]}"

# 2. The tools of this check (not needed to build the packages).
missing=()
for tool in lintian mmdebstrap curl desktop-file-validate:desktop-file-utils; do
    command -v "${tool%%:*}" >/dev/null || missing+=("${tool#*:}")
done
if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive apt-get update -qq
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

# 3. lintian: errors fail the check; every other tag is listed.
say "lintian"
lintian_status=0
lintian_tags=$(lintian --fail-on error --display-info --pedantic "${debs[@]}" 2>&1) || lintian_status=$?
printf '%s\n' "$lintian_tags" | grep -v 'running with root privileges' >&2 || true
[ $lintian_status = 0 ] || fail "lintian reports errors (exit $lintian_status)"

# 4. A clean root.
root=$(mktemp -d /var/tmp/kzc-package-check.XXXXXX)
service_pid=
cleanup() {
    if [ -n "$service_pid" ] && kill "$service_pid" 2>/dev/null; then wait "$service_pid" 2>/dev/null || true; fi
    for m in dev/pts dev proc; do mountpoint -q "$root/$m" && umount -l "$root/$m"; done
    if [ "${KEEP:-0}" = 1 ]; then say "root kept at $root"; else rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT
say "making a clean Debian 12 root in $root"
mmdebstrap --quiet --variant=apt --include=ca-certificates bookworm "$root"
cp /etc/resolv.conf "$root/etc/resolv.conf" 2>/dev/null || true
mount -t proc proc "$root/proc"
mount --bind /dev "$root/dev"
mkdir -p "$root/dev/pts"
mountpoint -q "$root/dev/pts" || mount --bind /dev/pts "$root/dev/pts"
in_root() { chroot "$root" /usr/bin/env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin LANG=C.UTF-8 "$@"; }

# 5. Both packages with apt-get, which pulls their dependencies.
mkdir -p "$root/tmp/debs"
cp "${debs[@]}" "$root/tmp/debs/"
local_debs=()
for deb in "${debs[@]}"; do local_debs+=("./tmp/debs/$(basename "$deb")"); done
in_root apt-get update -qq
before=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
# Without recommends: the dependencies alone must carry the headless road.
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${local_debs[@]}" \
    >"$root/tmp/apt.log" 2>&1 || { cat "$root/tmp/apt.log" >&2; fail "apt-get install of the packages"; }
after=$(in_root dpkg-query -W -f='${Package}\n' | wc -l)
say "installed kzc and kzc-service, pulling $((after - before - 2)) other packages"

# 6. What the service package set up.
in_root getent passwd kzc-service >/dev/null || fail "no system user kzc-service"
[ "$(in_root stat -c '%U:%G %a' /var/lib/kzc-service)" = "kzc-service:kzc-service 750" ] ||
    fail "/var/lib/kzc-service: $(in_root stat -c '%U:%G %a' /var/lib/kzc-service)"
grep -qx /etc/kzc-service/kzc-service.conf "$root/var/lib/dpkg/info/kzc-service.conffiles" ||
    fail "the configuration file is not a conffile"
# The app's menu entry and its icon.
desktop-file-validate "$root/usr/share/applications/kzc.desktop" || fail "the desktop entry"
[ -s "$root/usr/share/icons/hicolor/scalable/apps/$(sed -n 's/^Icon=//p' "$root/usr/share/applications/kzc.desktop").svg" ] ||
    fail "no icon for the desktop entry"

# 7. The service as its unit starts it: User=, UMask=, EnvironmentFile= and ExecStart= of the
# installed unit. Only the port moves to a free one (the machine's other programs may hold the
# configured one); the service writes its address to service.url in its data folder.
unit="$root/lib/systemd/system/kzc-service.service"
# The unit as hardened as the service allows: systemd's own rating, 2.5 at most.
command -v systemd-analyze >/dev/null || fail "systemd-analyze is missing (Debian package systemd)"
exposure=$(systemd-analyze security --offline=true --no-pager "$unit" 2>&1 |
    sed -n 's/.*Overall exposure level for [^:]*: \([0-9.]*\).*/\1/p')
[ -n "$exposure" ] || fail "systemd-analyze gave the unit no rating"
awk -v e="$exposure" 'BEGIN { exit !(e <= 2.5) }' || fail "the unit's exposure is $exposure, above 2.5"
say "unit exposure: $exposure"
setting() { sed -n "s/^$1=//p" "$unit" | tail -n 1; }
user=$(setting User)
umask_value=$(setting UMask)
command_line=$(setting ExecStart)
declare -A settings=()
while IFS= read -r line; do
    case "$line" in '' | '#'*) continue ;; esac
    settings[${line%%=*}]=${line#*=}
done <"$root$(setting EnvironmentFile)"
settings[KZC_SERVICE_LISTEN]=127.0.0.1:0
environment=()
for name in "${!settings[@]}"; do
    command_line=${command_line//\$\{$name\}/$(printf '%q' "${settings[$name]}")}
    environment+=("$name=${settings[$name]}")
done
case "$command_line" in *'${'*) fail "the unit names a setting the configuration file lacks: $command_line" ;; esac
service_argv=()
eval "service_argv=($command_line)"
data=/var/lib/kzc-service
rm -f "$root$data/service.url"
chroot "$root" /usr/bin/setpriv --reuid="$user" --regid="$user" --init-groups \
    /usr/bin/env -i PATH=/usr/bin:/bin HOME="$data" USER="$user" LOGNAME="$user" "${environment[@]}" \
    /bin/sh -c "umask $umask_value && exec \"\$@\"" sh "${service_argv[@]}" >"$root/tmp/service.log" 2>&1 &
service_pid=$!
for _ in $(seq 1 100); do
    [ -s "$root$data/service.url" ] && break
    kill -0 "$service_pid" 2>/dev/null || { cat "$root/tmp/service.log" >&2; fail "the service stopped"; }
    sleep 0.1
done
[ -s "$root$data/service.url" ] || { cat "$root/tmp/service.log" >&2; fail "the service did not come up"; }
url=$(cat "$root$data/service.url")
say "service as $user: $url"

# 8. An account, added by the administrator as the service's user.
email=operator@centre.example
password=$(head -c 12 /dev/urandom | base64 | tr -d '/+=')
printf '%s\n' "$password" | in_root setpriv --reuid="$user" --regid="$user" --init-groups \
    kzc-service add-account --data "$data" --email "$email" --password-stdin --center-name "示范检测中心" \
    --center-code DEMO01 --center-type school --member-name "演示操作员" --quota 10 >&2
# An administrator working as root: the data folder's files stay the service's.
printf 'second-%s\n' "$password" | in_root kzc-service add-account --data "$data" --email second@centre.example \
    --password-stdin --center-name "示范检测中心" --center-code DEMO01 --center-type school \
    --member-name "第二操作员" --quota 10 >&2
accounts=$(in_root setpriv --reuid="$user" --regid="$user" --init-groups kzc-service list-accounts --data "$data")
for listed in "$email" second@centre.example; do
    grep -q "^$listed" <<<"$accounts" || fail "the account $listed is not listed"
done
foreign=$(find "$root$data" ! -uid "$(in_root id -u "$user")" | sed "s|^$root||")
[ -z "$foreign" ] || fail "files in the data folder not owned by $user: $foreign"

# 9. The measurement road with the installed app, as an ordinary user in an empty home.
in_root adduser --quiet --disabled-password --gecos '' kzc-operator
home=/home/kzc-operator
home_before=$(cd "$root$home" && find . -mindepth 1 | sort)
in_root setpriv --reuid=kzc-operator --regid=kzc-operator --init-groups /usr/bin/env -i PATH=/usr/bin:/bin \
    HOME="$home" LANG=C.UTF-8 /bin/sh -c 'cd "$HOME" && exec "$@"' sh \
    kzc --headless --road measure --email "$email" --password "$password" \
    --subject /usr/share/kzc/assets/operator/demo_subject.json --service-url "$url" --headset sim \
    >"$root/tmp/road.out" 2>"$root/tmp/road.err" || { cat "$root/tmp/road.out" "$root/tmp/road.err" >&2; fail "the road"; }
grep -E '^(KZI|KZF|结果页面)' "$root/tmp/road.out" >&2
record=$(sed -n 's/^KZI 记录: //p' "$root/tmp/road.out")
viewer=$(sed -n 's/^结果页面: //p' "$root/tmp/road.out")
case "$record" in "$home/.local/share/kzc/"*) ;; *) fail "the record is not in the user's data folder: $record" ;; esac
[ -s "$root$record" ] || fail "no record at $record"
[ "$(find "$root$data/records" -maxdepth 1 -type f | wc -l)" = 1 ] || fail "the service did not store the record"
curl -fsS -o /dev/null "$viewer" || fail "the viewer address does not answer: $viewer"

# 10. The app wrote only below the user's data and configuration folders; no log holds the password.
stray=$(comm -13 <(printf '%s\n' "$home_before") <(cd "$root$home" && find . -mindepth 1 | sort) |
    grep -v -E '^\./(\.local|\.local/share|\.local/share/kzc(/.*)?|\.config|\.config/kzc(/.*)?)$' || true)
[ -z "$stray" ] || fail "the app wrote outside its folders: $stray"
app_files=$(cd "$root$home" && find .local/share/kzc .config/kzc -type f 2>/dev/null || true)
say "the app's files: $(echo $app_files)"
if grep -rqF "$password" "$root$home/.local/share/kzc" "$root/tmp/service.log" "$root$data"; then
    fail "the password reached a file"
fi
say "all good: packages built, lintian without errors, installed on a clean root, service up as its unit runs it, road measured"
