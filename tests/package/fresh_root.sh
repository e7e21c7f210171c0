#!/usr/bin/env bash
# Installs the Debian package into a fresh Debian 12 root and uses it there as
# a user would: `apt-get install ./orvotron-screensaver_*.deb`, the demo server,
# orvotron-snapshot on the demo settings, and orvotron-screensaver /S on an
# Xvfb of this machine. Checks that every library the installed programs load
# belongs to a package the package depends on (directly or through another),
# and prints the package size, the installed size and the time from the start
# of `apt-get install` to the first frame on the screen.
#   tests/package/fresh_root.sh [BUILD_DIR]     (default build; must be built)
# Needs root (debootstrap, chroot) and Debian's mirror. The root is kept in
# BUILD_DIR/fresh-root/ between runs of the same day, so a second run installs
# only the package.
set -euo pipefail
cd "$(dirname "$0")/../.."
BUILD_DIR=$(realpath "${1:-build}")
ROOT=$BUILD_DIR/fresh-root
SUITE=bookworm
MIRROR=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
USER_NAME=saver

fail() { echo "fresh-root: FAIL: $*" >&2; exit 1; }
say() { echo "fresh-root: $*"; }

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "needs root (debootstrap and chroot), and there is no sudo"
  exec sudo -E "$0" "$BUILD_DIR"
fi
for p in debootstrap xvfb x11-apps imagemagick; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" ||
    DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "$p" >/dev/null
done

(cd "$BUILD_DIR" && cpack -G DEB >/dev/null)
DEB=$(ls -t "$BUILD_DIR"/orvotron-screensaver_*.deb | head -1)

# A fresh root of the day: built once, then copied for each run so every run
# starts from the same minimal system.
BASE=$BUILD_DIR/fresh-root-base-$(date +%Y%m%d)
if [ ! -f "$BASE/.complete" ]; then
  rm -rf "$BUILD_DIR"/fresh-root-base-*
  say "debootstrap $SUITE (minbase) into $BASE"
  debootstrap --variant=minbase "$SUITE" "$BASE" "$MIRROR" >"$BUILD_DIR/debootstrap.log" 2>&1 ||
    { tail -20 "$BUILD_DIR/debootstrap.log"; fail "debootstrap"; }
  chroot "$BASE" useradd --create-home "$USER_NAME"
  touch "$BASE/.complete"
fi

mounted=()
cleanup() {
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do umount -l "${mounted[i]}" 2>/dev/null || true; done
  [ -n "${XVFB:-}" ] && kill "$XVFB" 2>/dev/null || true
}
trap cleanup EXIT

# A run cut short may have left its mounts: never delete through them.
for m in proc tmp/.X11-unix; do mountpoint -q "$ROOT/$m" 2>/dev/null && umount -l "$ROOT/$m"; done
rm -rf --one-file-system "$ROOT"
cp -a "$BASE" "$ROOT"
cp /etc/resolv.conf "$ROOT/etc/resolv.conf"
mkdir -p "$ROOT/proc" "$ROOT/tmp/.X11-unix"
mount -t proc proc "$ROOT/proc"; mounted+=("$ROOT/proc")
mount --bind /tmp/.X11-unix "$ROOT/tmp/.X11-unix"; mounted+=("$ROOT/tmp/.X11-unix")
cp "$DEB" "$ROOT/tmp/"
in_root() { chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }
as_user() { chroot --userspec="$USER_NAME:$USER_NAME" "$ROOT" env -i PATH=/usr/bin:/bin HOME=/home/$USER_NAME "$@"; }

# The screen the installed screensaver shows on, started before the clock runs.
for n in $(seq 140 199); do [ -e /tmp/.X11-unix/X$n ] || break; done
Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp -ac >/dev/null 2>&1 &
XVFB=$!
export DISPLAY=:$n
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done

in_root apt-get update -qq >/dev/null
START=$(date +%s.%N)
in_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
  "/tmp/$(basename "$DEB")" >"$BUILD_DIR/fresh-root-apt.log" 2>&1 || { tail -20 "$BUILD_DIR/fresh-root-apt.log"; fail "apt-get install"; }
INSTALLED=$(date +%s.%N)

# The README's start from the demo settings.
as_user sh -c 'mkdir -p ~/.config/orvotron-screensaver &&
  cp /usr/share/orvotron-screensaver/demo.ini ~/.config/orvotron-screensaver/orvotron-screensaver.ini'
as_user orvotron-sim --demo >/dev/null 2>&1 &
SIM=$!
as_user env DISPLAY=":$n" orvotron-screensaver /S &
SAVER=$!
# First frame: the screen is no longer black where the clock stands.
SHOT=$BUILD_DIR/fresh-root-screen.png
FIRST=""
for _ in $(seq 300); do
  if import -display ":$n" -window root -crop 400x200+0+0 "$SHOT" 2>/dev/null &&
     [ "$(convert "$SHOT" -format '%[fx:maxima.r+maxima.g+maxima.b>0.1?1:0]' info:)" = 1 ]; then
    FIRST=$(date +%s.%N)
    break
  fi
  sleep 0.05
done
[ -n "$FIRST" ] || fail "orvotron-screensaver /S showed no frame within 15 s"

# Libraries loaded, while all three programs run.
as_user orvotron-snapshot --settings /usr/share/orvotron-screensaver/demo.ini --size 1280x720 \
  --out /tmp/snapshot.png --wait 3000 &
SNAP=$!
sleep 1.5
LIBS=$(for pid in $(pgrep -f '^(/usr/bin/)?orvotron-(screensaver|sim|snapshot)'); do
  awk '$6 ~ /\.so/ {print $6}' "/proc/$pid/maps" 2>/dev/null; done | sed "s#^$ROOT##" | sort -u)
wait $SNAP || fail "orvotron-snapshot failed"
[ -s "$ROOT/tmp/snapshot.png" ] || fail "no snapshot written"
[ "$(convert "$ROOT/tmp/snapshot.png" -format '%[fx:standard_deviation>0.02?1:0]' info:)" = 1 ] ||
  fail "the snapshot is a plain picture"
pkill -f '^orvotron-(screensaver|sim)' || true
wait "$SIM" "$SAVER" 2>/dev/null || true

# The packages that the package brings, directly or through others.
closure=$(in_root sh -c '
  todo="orvotron-screensaver"; seen=""
  while [ -n "$todo" ]; do
    set -- $todo; p=$1; shift; todo="$*"
    case " $seen " in *" $p "*) continue;; esac
    seen="$seen $p"
    deps=$(dpkg-query -W -f="\${Depends}, \${Pre-Depends}" "$p" 2>/dev/null |
      tr "," "\n" | sed "s/|.*//; s/(.*//; s/:any//; s/ //g" | grep -v "^$")
    for d in $deps; do
      dpkg-query -W -f="\${Status}" "$d" 2>/dev/null | grep -q "ok installed" && todo="$todo $d"
      for prov in $(dpkg-query -W -f="\${Package} \${Provides}\n" 2>/dev/null | awk -v d="$d" "\$0 ~ \" \"d\"( |,|$)\" {print \$1}"); do todo="$todo $prov"; done
    done
  done
  echo $seen')
missing=0
count=0
for lib in $LIBS; do
  count=$((count + 1))
  owner=$(in_root dpkg -S "$lib" 2>/dev/null | head -1 | cut -d: -f1 || true)
  # dpkg knows a file by the path its package gave it (/lib/... or /usr/lib/...)
  [ -n "$owner" ] || owner=$(in_root dpkg -S "${lib#/usr}" 2>/dev/null | head -1 | cut -d: -f1 || true)
  case " $closure " in
    *" $owner "*) ;;
    *) echo "fresh-root: $lib comes from ${owner:-no package}, which the package does not depend on" >&2; missing=1 ;;
  esac
done
[ "$count" -gt 20 ] || fail "only $count libraries seen loaded; the check saw nothing"
[ $missing -eq 0 ] || fail "libraries from undeclared packages"

size_kb=$(( $(stat -c %s "$DEB") / 1024 ))
installed_kb=$(dpkg-deb -f "$DEB" Installed-Size)
say "package $(basename "$DEB"): ${size_kb} KiB; installed ${installed_kb} KiB"
say "$count libraries loaded, each from a declared dependency"
awk -v a="$START" -v b="$INSTALLED" -v c="$FIRST" \
  'BEGIN { printf "fresh-root: apt-get install %.1f s; first frame %.2f s after it; %.1f s in all\n", b - a, c - b, c - a }'
say "PASS"
