#!/usr/bin/env bash
# The arm64 package and build, tested on this amd64 machine under emulation
# (qemu-user through binfmt_misc):
#   - `apt-get install ./orvotron-screensaver_<version>_arm64.deb` into a fresh
#     Debian 12 arm64 root; there, as a user: the demo server answers,
#     orvotron-snapshot draws the demo dashboard into a PNG, orvotron-screensaver
#     /S shows it on an Xvfb of this machine (its X socket bound into the root)
#     and ends, with exit code 0, on an 11-pixel pointer move made with xdotool;
#     every library the three programs load belongs to a package the package
#     depends on (directly or through another);
#   - the arm64 build's unit tests (its ctest) in an arm64 root that holds their
#     run-time packages.
# Prints the figures: the arm64 build's time, the package size, the snapshot
# tool's first frame under emulation, and each loaded library with its package.
#   tests/package/arm64_root.sh [BUILD_DIR]   (default build-arm64/build, made by scripts/arm64.sh)
# Needs root (debootstrap, chroot, mounts) and Debian's mirror. The roots are
# kept in ORVO_CACHE (scripts/common.sh): a pristine arm64 root (made anew
# each week; ARM64_FRESH=1 makes a new one now), copied afresh for every
# package run, and the unit tests' root, kept while the package's
# dependencies stay the same.
#   ARM64_CHECK_TOOLS=1 tests/package/arm64_root.sh   a dry run: installs what
#                 this machine needs and checks every tool it runs
set -euo pipefail
cd "$(dirname "$0")/../.."
TOP=$PWD
. scripts/common.sh
OUT=$TOP/build-arm64
BUILD_DIR=$(realpath -m "${1:-$OUT/build}")
SUITE=bookworm
MIRROR=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
USER_NAME=saver
BASE=$(cache_path arm64-base "$SUITE" arm64 minbase "$USER_NAME" "$(date -u +%G-W%V)")
PKG_ROOT=$OUT/roots/arm64-package
TEST_ROOT="" # keyed by the package's dependencies, below
LOGS=$OUT/logs

fail() { echo "arm64-root: FAIL: $*" >&2; exit 1; }
say() { echo "arm64-root: $*"; }

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "needs root (debootstrap, chroot and mounts), and there is no sudo"
  exec sudo -E "$0" "$@"
fi
mkdir -p "$LOGS"

# --- What this machine needs: debootstrap, the emulator, the X side ---------
host_packages=(debootstrap qemu-user-static binfmt-support xvfb x11-apps x11-utils xdotool imagemagick
  file iproute2 python3 util-linux mount dpkg)
host_tools=(debootstrap update-binfmts Xvfb xdpyinfo xlogo xwininfo xdotool import convert file ip python3
  nsenter unshare chroot mount umount dpkg-deb sha256sum)
install_host_packages "${host_packages[@]}"
require_tools "${host_tools[@]}" || fail "tools missing after installing ${host_packages[*]}"
[ "${ARM64_CHECK_TOOLS:-0}" != 1 ] || exit 0
# arm64 programs run through the kernel's binfmt_misc, which hands them to
# qemu-aarch64; the handler is registered with the F flag, so the emulator
# need not exist inside the roots.
mountpoint -q /proc/sys/fs/binfmt_misc || mount -t binfmt_misc binfmt_misc /proc/sys/fs/binfmt_misc
if ! grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 2>/dev/null; then
  update-binfmts --enable qemu-aarch64 2>/dev/null || update-binfmts --import qemu-aarch64
fi
grep -qx enabled /proc/sys/fs/binfmt_misc/qemu-aarch64 || fail "no binfmt_misc handler for arm64 programs"

# --- Mounts: everything we mount is undone on the way out, failures included --
PIDS=()
cleanup() {
  local pid
  for pid in "${PIDS[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${PIDS[@]}"; do wait "$pid" 2>/dev/null || true; done
  unmount_under "$BASE"
  unmount_under "$BASE.tmp"
  unmount_under "$PKG_ROOT"
  [ -z "$TEST_ROOT" ] || unmount_under "$TEST_ROOT"
  [ -z "$TEST_ROOT" ] || unmount_under "$TEST_ROOT.tmp"
}
trap cleanup EXIT
# Runs cut short may have left mounts: never copy or delete through them.
cleanup

# chroot with a clean environment; the root's own programs run emulated.
in_root() { local root=$1; shift; chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
# The package's programs run in a network namespace of their own, with only a
# loopback: the demo server's fixed port 3773 is then ours, whatever else runs
# on this machine. The X server is reached through its socket file.
# Programs started in the background are started through "${AS_USER[@]}", not
# a function, so that $! is the program itself (nsenter, chroot and env exec it).
in_net() { nsenter --net="/proc/$NET_HOLDER/ns/net" "$@"; }
as_user() { "${AS_USER[@]}" "$@"; }
apt_in() {
  local root=$1 log=$2; shift 2
  in_root "$root" env DEBIAN_FRONTEND=noninteractive apt-get "$@" >"$log" 2>&1 || { tail -20 "$log"; fail "apt-get $* (log: $log)"; }
}

# --- The package ---------------------------------------------------------------
[ -f "$BUILD_DIR/CMakeCache.txt" ] || fail "$BUILD_DIR is no build dir: run scripts/arm64.sh"
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD_DIR/CMakeCache.txt")
DEB=$OUT/orvotron-screensaver_${VERSION}_arm64.deb
[ -f "$DEB" ] || fail "no $DEB: run scripts/arm64.sh"
[ "$(dpkg-deb -f "$DEB" Architecture)" = arm64 ] || fail "$DEB is not an arm64 package"

# --- A pristine arm64 root, made once a week ---------------------------------------
# debootstrap's first stage unpacks on this machine; the second configures the
# packages by running their arm64 scripts in the root, under emulation.
# Debian's installer writes /etc/hosts, debootstrap does not: without it
# "localhost" names nothing, as on no installed system.
make_base() {
  local tmp=$BASE.tmp
  rm -rf --one-file-system "$tmp"
  mkdir -p "$ORVO_CACHE"
  say "debootstrap --arch=arm64 $SUITE (minbase) into $tmp, second stage under emulation"
  debootstrap --arch=arm64 --variant=minbase --foreign "$SUITE" "$tmp" "$MIRROR" >"$LOGS/debootstrap-arm64.log" 2>&1 ||
    { tail -20 "$LOGS/debootstrap-arm64.log"; fail "debootstrap (first stage)"; }
  chroot "$tmp" /debootstrap/debootstrap --second-stage >>"$LOGS/debootstrap-arm64.log" 2>&1 ||
    { tail -20 "$LOGS/debootstrap-arm64.log"; fail "debootstrap (second stage)"; }
  unmount_under "$tmp"
  chroot "$tmp" useradd --create-home "$USER_NAME"
  printf '127.0.0.1\tlocalhost\n::1\t\tlocalhost ip6-localhost ip6-loopback\n' >"$tmp/etc/hosts"
  date -u +%FT%TZ >"$tmp/.made"
  cache_finish "$tmp" "$BASE"
}
if [ "${ARM64_FRESH:-0}" = 1 ] || ! cache_done "$BASE"; then make_base; fi
[ "$(chroot "$BASE" dpkg --print-architecture)" = arm64 ] || fail "$BASE is no arm64 root"

# --- The screen, on this machine --------------------------------------------------
for n in $(seq 150 199); do [ -e /tmp/.X11-unix/X$n ] || [ -e /tmp/.X$n-lock ] || break; done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -ac >"$LOGS/xvfb.log" 2>&1 &
PIDS+=($!)
export DISPLAY=:$n
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
xdpyinfo >/dev/null 2>&1 || fail "Xvfb :$n did not start"
# Xvfb does not move its pointer for synthetic motion while no window at all
# is mapped: a 4-pixel window in the bottom-right corner stands in for the desktop.
xlogo -geometry 4x4-0-0 >/dev/null 2>&1 &
PIDS+=($!)
for _ in $(seq 100); do xwininfo -root -children | grep -q '"xlogo"' && break; sleep 0.1; done

# --- The package in a fresh root ---------------------------------------------------
rm -rf --one-file-system "$PKG_ROOT"
mkdir -p "$(dirname "$PKG_ROOT")"
cp -a "$BASE" "$PKG_ROOT"
cp /etc/resolv.conf "$PKG_ROOT/etc/resolv.conf"
mkdir -p "$PKG_ROOT/proc" "$PKG_ROOT/tmp/.X11-unix"
mount -t proc proc "$PKG_ROOT/proc"
mount --bind /tmp/.X11-unix "$PKG_ROOT/tmp/.X11-unix"
cp "$DEB" "$PKG_ROOT/tmp/"

apt_in "$PKG_ROOT" "$LOGS/package-apt-update.log" update -qq
START=$(date +%s.%N)
apt_in "$PKG_ROOT" "$LOGS/package-apt.log" install -y -qq --no-install-recommends "/tmp/$(basename "$DEB")"
INSTALLED=$(date +%s.%N)
file_of=$(file -L "$PKG_ROOT/usr/bin/orvotron-screensaver")
case $file_of in *"ARM aarch64"*) ;; *) fail "installed orvotron-screensaver is no arm64 program: $file_of" ;; esac

unshare --net sleep infinity &
NET_HOLDER=$!
PIDS+=("$NET_HOLDER")
for _ in $(seq 50); do [ "$(readlink "/proc/$NET_HOLDER/ns/net")" != "$(readlink /proc/self/ns/net)" ] && break; sleep 0.1; done
[ "$(readlink "/proc/$NET_HOLDER/ns/net")" != "$(readlink /proc/self/ns/net)" ] || fail "no network namespace"
in_net ip link set lo up
AS_USER=(nsenter --net="/proc/$NET_HOLDER/ns/net" chroot --userspec="$USER_NAME:$USER_NAME" "$PKG_ROOT"
         env -i PATH=/usr/bin:/bin HOME=/home/$USER_NAME)

# The README's start from the demo settings.
as_user sh -c 'mkdir -p ~/.config/orvotron-screensaver &&
  cp /usr/share/orvotron-screensaver/demo.ini ~/.config/orvotron-screensaver/orvotron-screensaver.ini'

# The demo server: it says where it listens, takes a value (`orvotron-sim set`
# waits for the server's answer) and gives it back to a plain WebSocket client
# of this machine.
"${AS_USER[@]}" orvotron-sim --demo >"$LOGS/package-sim.log" 2>&1 &
SIM=$!
PIDS+=("$SIM")
for _ in $(seq 600); do grep -q "listening on" "$LOGS/package-sim.log" && break; kill -0 "$SIM" 2>/dev/null || break; sleep 0.1; done
grep -q "listening on 127.0.0.1:3773" "$LOGS/package-sim.log" ||
  { cat "$LOGS/package-sim.log"; fail "orvotron-sim --demo is not listening on 127.0.0.1:3773"; }
MARK="arm64 says hello $$"
as_user orvotron-sim set 9001 "$MARK" || fail "orvotron-sim set got no answer from the demo server"
answer=$(in_net python3 - "$MARK" <<'EOF'
import base64, json, os, socket, struct, sys
s = socket.create_connection(("127.0.0.1", 3773), timeout=30)
key = base64.b64encode(os.urandom(16)).decode()
s.sendall(("GET / HTTP/1.1\r\nHost: 127.0.0.1:3773\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
           "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\n\r\n" % key).encode())
head = b""
while b"\r\n\r\n" not in head:
    head += s.recv(1)
assert b" 101 " in head.split(b"\r\n")[0], head
def recv_exact(n):
    data = b""
    while len(data) < n:
        chunk = s.recv(n - len(data))
        if not chunk: raise EOFError
        data += chunk
    return data
body = json.dumps({"jsonrpc": "2.0", "id": 1, "method": "ReadString", "params": {"id": 9001}}).encode()
mask = os.urandom(4)
s.sendall(bytes([0x81, 0x80 | len(body)]) + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(body)))
while True:
    b0, b1 = recv_exact(2)
    n = b1 & 0x7F
    if n == 126: n = struct.unpack(">H", recv_exact(2))[0]
    elif n == 127: n = struct.unpack(">Q", recv_exact(8))[0]
    msg = json.loads(recv_exact(n))
    if msg.get("id") == 1:
        print(msg.get("result"))
        break
EOF
) || fail "no ReadString answer from the demo server"
[ "$answer" = "$MARK" ] || fail "the demo server gave back \"$answer\" for \"$MARK\""
say "orvotron-sim --demo answers: SetValue and ReadString of variable 9001"

# The snapshot tool's first frame: from its start to the PNG written, without
# waiting for pushed values, twice (the first start also pays for loading).
snapshot_first_frame() {
  rm -f "$PKG_ROOT/tmp/first.png"
  local t0; t0=$(date +%s.%N)
  as_user orvotron-snapshot --settings /usr/share/orvotron-screensaver/demo.ini --size 1920x1080 \
    --out /tmp/first.png --wait 0 >/dev/null 2>"$LOGS/package-snapshot.log" || { cat "$LOGS/package-snapshot.log"; fail "orvotron-snapshot"; }
  [ -s "$PKG_ROOT/tmp/first.png" ] || fail "orvotron-snapshot wrote no PNG"
  awk -v a="$t0" -v b="$(stat -c %.9Y "$PKG_ROOT/tmp/first.png")" 'BEGIN { printf "%.2f", b - a }'
}
SNAP_FIRST=$(snapshot_first_frame)
SNAP_AGAIN=$(snapshot_first_frame)

# The screensaver on the Xvfb of this machine, the pointer where the test will
# move it from.
xdotool mousemove 800 500
[ "$(xdotool getmouselocation | cut -d' ' -f1-2)" = "x:800 y:500" ] || fail "xdotool cannot move the pointer of :$n"
SAVER_START=$(date +%s.%N)
"${AS_USER[@]}" env DISPLAY=":$n" orvotron-screensaver /S >"$LOGS/package-saver.log" 2>&1 &
SAVER=$!
PIDS+=("$SAVER")
# First frame: the screen is no longer black where the clock stands.
SHOT=$OUT/arm64-screen.png
FIRST=""
for _ in $(seq 1200); do
  kill -0 "$SAVER" 2>/dev/null || { cat "$LOGS/package-saver.log"; fail "orvotron-screensaver /S ended before showing anything"; }
  if import -display ":$n" -window root -crop 400x200+0+0 "$OUT/arm64-clock.png" 2>/dev/null &&
     [ "$(identify -format '%[fx:maxima.r+maxima.g+maxima.b>0.1?1:0]' "$OUT/arm64-clock.png")" = 1 ]; then
    FIRST=$(date +%s.%N)
    break
  fi
  sleep 0.1
done
[ -n "$FIRST" ] || { cat "$LOGS/package-saver.log"; fail "orvotron-screensaver /S showed no frame within 2 minutes"; }

# Libraries loaded, while all three programs run: the snapshot tool waits 3 s
# for pushed values, and each program's map is read every half second meanwhile
# (emulated programs' maps, seen from this machine, name the arm64 files).
"${AS_USER[@]}" orvotron-snapshot --settings /usr/share/orvotron-screensaver/demo.ini --size 1280x720 \
  --out /tmp/snapshot.png --wait 3000 >"$LOGS/package-snapshot.log" 2>&1 &
SNAP=$!
PIDS+=("$SNAP")
: >"$LOGS/package-maps.txt"
while kill -0 "$SNAP" 2>/dev/null; do
  for pid in "$SIM" "$SAVER" "$SNAP"; do
    awk -v pid="$pid" '$6 ~ /\.so/ {print pid, $6}' "/proc/$pid/maps" 2>/dev/null >>"$LOGS/package-maps.txt" || true
  done
  sleep 0.5
done
wait "$SNAP" || { cat "$LOGS/package-snapshot.log"; fail "orvotron-snapshot failed"; }
for pid in "$SIM" "$SAVER" "$SNAP"; do
  [ "$(grep -c "^$pid $PKG_ROOT/.*libQt6Core" "$LOGS/package-maps.txt")" -gt 0 ] ||
    fail "process $pid shows no arm64 Qt in its map ($LOGS/package-maps.txt)"
done
LIBS=$(awk '{print $2}' "$LOGS/package-maps.txt" | grep "^$PKG_ROOT/" | sed "s#^$PKG_ROOT##" | sort -u)
SNAPSHOT=$OUT/arm64-snapshot.png
cp "$PKG_ROOT/tmp/snapshot.png" "$SNAPSHOT"
read -r w h colours sd < <(identify -format '%w %h %k %[fx:standard_deviation]\n' "$SNAPSHOT")
[ "$w"x"$h" = 1280x720 ] || fail "the snapshot is ${w}x${h}, not 1280x720"
[ "$colours" -gt 1000 ] || fail "the snapshot has only $colours colours"
awk -v s="$sd" 'BEGIN { exit !(s > 0.02) }' || fail "the snapshot is a plain picture (standard deviation $sd)"

# The whole screen, as the user sees it: the dashboard, not a black screen.
import -display ":$n" -window root "$SHOT"
read -r sw sh mean < <(identify -format '%w %h %[fx:mean]\n' "$SHOT")
awk -v m="$mean" 'BEGIN { exit !(m > 0.05) }' || fail "the screen is black (mean $mean; $SHOT)"

# Input ends it: a 10-pixel move does not, an 11-pixel one does, with exit code 0.
sleep 1
xdotool mousemove 810 500
sleep 2
kill -0 "$SAVER" 2>/dev/null || fail "orvotron-screensaver ended on a 10-pixel move"
xdotool mousemove 821 500
for _ in $(seq 600); do kill -0 "$SAVER" 2>/dev/null || break; sleep 0.1; done
kill -0 "$SAVER" 2>/dev/null && fail "orvotron-screensaver did not end on an 11-pixel move within 60 s"
code=0; wait "$SAVER" || code=$?
[ "$code" = 0 ] || { cat "$LOGS/package-saver.log"; fail "orvotron-screensaver ended with exit code $code"; }
say "orvotron-screensaver /S: dashboard on :$n ($SHOT), ended by an 11-pixel move, exit code 0"
kill "$SIM" 2>/dev/null || true
wait "$SIM" 2>/dev/null || true

# The packages that the package brings, directly or through others, read from
# the root's dpkg database (this machine's dpkg-query, which is quick).
DQ=(dpkg-query --admindir="$PKG_ROOT/var/lib/dpkg")
provides=$("${DQ[@]}" -W -f='${Package} ${Provides}\n' | tr -d ',')
todo="orvotron-screensaver"; seen=" "
while [ -n "$todo" ]; do
  set -- $todo; p=$1; shift; todo="$*"
  case "$seen" in *" $p "*) continue ;; esac
  seen="$seen$p "
  for d in $("${DQ[@]}" -W -f='${Depends}, ${Pre-Depends}' "$p" 2>/dev/null |
    tr ',' '\n' | sed 's/|.*//; s/(.*//; s/:any//; s/ //g' | grep -v '^$'); do
    "${DQ[@]}" -W -f='${Status}' "$d" 2>/dev/null | grep -q "ok installed" && todo="$todo $d"
    for prov in $(awk -v d="$d" '{for (i = 2; i <= NF; i++) if ($i == d) print $1}' <<<"$provides"); do todo="$todo $prov"; done
  done
done
missing=0
count=0
TABLE=""
for lib in $LIBS; do
  count=$((count + 1))
  owner=$("${DQ[@]}" -S "$lib" 2>/dev/null | head -1 | cut -d: -f1 || true)
  # dpkg knows a file by the path its package gave it (/lib/... or /usr/lib/...)
  [ -n "$owner" ] || owner=$("${DQ[@]}" -S "${lib#/usr}" 2>/dev/null | head -1 | cut -d: -f1 || true)
  TABLE+=$(printf '  %-62s %s' "$lib" "${owner:-?}")$'\n'
  case "$seen" in
    *" $owner "*) ;;
    *) echo "arm64-root: $lib comes from ${owner:-no package}, which the package does not depend on" >&2; missing=1 ;;
  esac
done
[ "$count" -gt 20 ] || fail "only $count libraries seen loaded; the check saw nothing"
[ $missing -eq 0 ] || fail "libraries from undeclared packages"
unmount_under "$PKG_ROOT"

# --- The unit tests of the arm64 build, under emulation ---------------------------
# Their root holds what the package depends on (the programs' libraries), Qt's
# test library and what the tests run: cmake's ctest, python3 (the include
# check), nm (libkelvo's exports), the MQTT broker and clients, openssl (a
# certificate for the https icon tests) and the fonts the setup installs.
test_packages="$(dpkg-deb -f "$DEB" Depends | tr ',' '\n' | sed 's/|.*//; s/(.*//; s/ //g' | grep -v '^$' | sort -u | tr '\n' ' ')"
test_packages+="libqt6test6 libwayland-client0 cmake python3 binutils mosquitto mosquitto-clients openssl procps"
test_packages+=" fonts-dseg fonts-dancingscript fonts-liberation2 fonts-dejavu-core"
# shellcheck disable=SC2086
TEST_ROOT=$(cache_path arm64-tests "$BASE" $test_packages)
make_test_root() {
  local tmp=$TEST_ROOT.tmp
  say "making the unit tests' arm64 root $TEST_ROOT"
  rm -rf --one-file-system "$tmp"
  cp -a "$BASE" "$tmp"
  cp /etc/resolv.conf "$tmp/etc/resolv.conf"
  mount -t proc proc "$tmp/proc"
  apt_in "$tmp" "$LOGS/tests-apt-update.log" update -qq
  # shellcheck disable=SC2086
  apt_in "$tmp" "$LOGS/tests-apt.log" install -y -qq --no-install-recommends $test_packages
  unmount_under "$tmp"
  cache_finish "$tmp" "$TEST_ROOT"
}
cache_done "$TEST_ROOT" || make_test_root
# The build and its sources at the paths the build knows them by; /dev for
# /dev/shm and /dev/null, /proc for Qt and the tests that read it.
SRC_DIR=$(sed -n 's/^CMAKE_HOME_DIRECTORY:INTERNAL=//p' "$BUILD_DIR/CMakeCache.txt")
mkdir -p "$TEST_ROOT$SRC_DIR" "$TEST_ROOT$BUILD_DIR"
mount -t proc proc "$TEST_ROOT/proc"
mount --bind /dev "$TEST_ROOT/dev"
mount --bind "$SRC_DIR" "$TEST_ROOT$SRC_DIR"
mount -o remount,bind,ro "$TEST_ROOT$SRC_DIR"
mount --bind "$BUILD_DIR" "$TEST_ROOT$BUILD_DIR"

# Every program of the build finds its libraries in the root.
unresolved=$(for f in "$BUILD_DIR"/bin/* "$BUILD_DIR"/lib/*.so*; do
  [ -f "$f" ] && in_root "$TEST_ROOT" ldd "$f" 2>/dev/null | awk -v f="${f##*/}" '/not found/ {print f ": " $1}'
done | sort -u)
[ -z "$unresolved" ] || fail "libraries missing in the tests' root: $unresolved"

# Tests that cannot run here, with the reason; the rest must pass.
declare -A CANNOT=(
  [e2e]="end-to-end: each starts Xvfb, xscreensaver or a headless sway inside the build root and times what it sees; they run on the amd64 build (./test.sh)"
  [LargeValue.ASixteenMebibyteFeedArrivesWholeReadAndPushed]="a 16 MiB value must arrive within the library's 900 ms call deadline; emulated, the same work takes about ten times as long"
)
SKIP_REGEX=LargeValue.ASixteenMebibyteFeedArrivesWholeReadAndPushed
# Qt's way of starting processes that qemu-user cannot follow is turned off
# for the tests by a small preloaded library (see no_pidfd.c), built with the
# cross compiler of scripts/arm64.sh's root.
CROSS=$(cat "$OUT/cross-root" 2>/dev/null || true)
[ -x "$CROSS/usr/bin/aarch64-linux-gnu-gcc" ] || fail "no cross compiler in ${CROSS:-the cross root}: run scripts/arm64.sh"
cp tests/package/no_pidfd.c "$CROSS/tmp/no_pidfd.c"
in_root "$CROSS" aarch64-linux-gnu-gcc -std=c11 -Wall -Wextra -Werror -O2 -shared -fPIC \
  -o /tmp/no_pidfd.so /tmp/no_pidfd.c -ldl || fail "building no_pidfd.c"
install -m 644 "$CROSS/tmp/no_pidfd.so" "$TEST_ROOT/usr/local/lib/orvo-no-pidfd.so"
CT_LOG=$LOGS/ctest.log
T0=$(date +%s.%N)
ct_code=0
# In a network namespace of its own, as the package's programs above.
unshare --net sh -c 'ip link set lo up && exec "$@"' sh \
  chroot "$TEST_ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root QT_QPA_PLATFORM=offscreen LANG=C.UTF-8 \
  LD_PRELOAD=/usr/local/lib/orvo-no-pidfd.so ctest --test-dir "$BUILD_DIR" --output-on-failure -j2 --timeout 900 -LE e2e -E "$SKIP_REGEX" >"$CT_LOG" 2>&1 || ct_code=$?
T1=$(date +%s.%N)
e2e_count=$(in_root "$TEST_ROOT" env QT_QPA_PLATFORM=offscreen ctest --test-dir "$BUILD_DIR" -N -L e2e 2>/dev/null |
  sed -n 's/^Total Tests: //p')
summary=$(grep -E "tests passed|tests failed" "$CT_LOG" | tail -1)
failed=$(sed -n '/The following tests FAILED/,$p' "$CT_LOG" | grep -E '^\s+[0-9]+ - ' || true)

# --- Figures ------------------------------------------------------------------------
echo
say "--- figures (arm64 under emulation on $(nproc) amd64 cores) ---"
if [ -f "$LOGS/build-time.txt" ]; then
  read -r kind wall cpu when <"$LOGS/build-time.txt"
  say "arm64 build ($kind, $when): $(awk -v w="$wall" -v c="$cpu" 'BEGIN { printf "%.1f min wall, %.1f min CPU", w / 60, c / 60 }')"
fi
if [ -f "$LOGS/build-time-full.txt" ]; then
  read -r kind wall cpu when <"$LOGS/build-time-full.txt"
  say "last full arm64 build ($when): $(awk -v w="$wall" -v c="$cpu" 'BEGIN { printf "%.1f min wall, %.1f min CPU", w / 60, c / 60 }')"
fi
say "package $(basename "$DEB"): $(( $(stat -c %s "$DEB") / 1024 )) KiB; installed $(dpkg-deb -f "$DEB" Installed-Size) KiB"
awk -v a="$START" -v b="$INSTALLED" 'BEGIN { printf "arm64-root: apt-get install of the package into a fresh root: %.1f s\n", b - a }'
say "orvotron-snapshot first frame (start to PNG written, 1920x1080, demo settings): ${SNAP_FIRST} s; again ${SNAP_AGAIN} s"
awk -v a="$SAVER_START" -v b="$FIRST" 'BEGIN { printf "arm64-root: orvotron-screensaver /S first frame on the Xvfb: %.1f s after its start\n", b - a }'
say "snapshot: ${w}x${h}, $colours colours ($SNAPSHOT); screen: ${sw}x${sh} ($SHOT)"
say "$count libraries loaded by orvotron-screensaver, orvotron-sim and orvotron-snapshot, each from a declared dependency:"
printf '%s' "$TABLE"
say "unit tests under emulation: ${summary:-no ctest summary, see $CT_LOG}; $(awk -v a="$T0" -v b="$T1" 'BEGIN { printf "%.1f min", (b - a) / 60 }')"
say "not run here (${e2e_count:-?} tests, label e2e): ${CANNOT[e2e]}"
say "not run here: LargeValue.ASixteenMebibyteFeedArrivesWholeReadAndPushed: ${CANNOT[LargeValue.ASixteenMebibyteFeedArrivesWholeReadAndPushed]}"
if [ "$ct_code" -ne 0 ]; then
  printf '%s\n' "$failed" >&2
  tail -40 "$CT_LOG" >&2
  fail "unit tests failed under emulation (log: $CT_LOG)"
fi
say "PASS"
