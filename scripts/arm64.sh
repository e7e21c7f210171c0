#!/usr/bin/env bash
# Builds the project for arm64 (64-bit Raspberry Pi OS and other Debian 12
# arm64 systems) on this amd64 machine, makes
# build-arm64/orvotron-screensaver_<version>_arm64.deb with the same contents
# and dependency rules as the amd64 package (cmake/Install.cmake, CPack), and
# ends by testing it under emulation with tests/package/arm64_root.sh.
#   scripts/arm64.sh                     as root or through sudo; safe to run again
#   ARM64_SKIP_TESTS=1 scripts/arm64.sh  the package only
#   ARM64_JOBS=N                         compile jobs (default 2, at nice 19)
#   ARM64_CHECK_TOOLS=1 scripts/arm64.sh  a dry run: installs what this machine
#                                        needs and checks every tool it runs
#   ARM64_CACHED=1 scripts/arm64.sh      succeeds where the cross root is made already
# The cross root is kept in ORVO_CACHE (scripts/common.sh), by suite,
# architecture and package list.
#
# How: a cross build with Debian's multiarch, inside an amd64 Debian 12 root of
# its own (build-arm64/roots/cross, made once by debootstrap) whose dpkg has
# arm64 added, with crossbuild-essential-arm64 and the arm64 -dev packages of
# Qt and the other libraries; Qt's moc and rcc are the amd64 ones of the same
# Qt (QT_HOST_PATH). This machine's own dpkg stays amd64 only, so none of its
# packages can be replaced. CPack's dpkg-shlibdeps reads the arm64 libraries'
# symbols files of that root, so the package's dependencies come out as an
# arm64 build on the device would give them.
# Why not natively in an arm64 root under qemu-user: there the compiler itself
# is emulated. Compiling the same four files of this project (the heaviest
# tests and a program unit) took 11.1 times the CPU time under qemu that the
# cross compiler took (ARM64_MEASURE=1 repeats that measurement), which turns
# a build of about 40 CPU-minutes into most of a working day on 2 cores. The
# emulated arm64 root is where the results run: the package's programs and the
# unit tests, in tests/package/arm64_root.sh.
set -euo pipefail
cd "$(dirname "$0")/.."
TOP=$PWD
. scripts/common.sh
OUT=$TOP/build-arm64
SRC=$OUT/src
BUILD=$OUT/build
LOGS=$OUT/logs
SUITE=bookworm
MIRROR=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
JOBS=${ARM64_JOBS:-2}
TRIPLET=aarch64-linux-gnu

fail() { echo "arm64: FAIL: $*" >&2; exit 1; }
say() { echo "arm64: $*"; }

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "needs root (debootstrap, chroot and mounts), and there is no sudo"
  exec sudo -E "$0" "$@"
fi
mkdir -p "$LOGS"
# What this script runs here; the rest runs inside the cross root.
HOST_PACKAGES=(debootstrap rsync file mount coreutils python3)
HOST_TOOLS=(debootstrap rsync file chroot mount umount awk sha256sum python3)
install_host_packages "${HOST_PACKAGES[@]}"
require_tools "${HOST_TOOLS[@]}" || fail "tools missing after installing ${HOST_PACKAGES[*]}"
[ "${ARM64_CHECK_TOOLS:-0}" != 1 ] || exit 0

# What the cross root holds: the cross compiler, the build tools, the amd64 Qt
# whose moc and rcc the build runs, and the arm64 -dev packages of everything
# the project links (scripts/setup.sh's list, less what only runs the tests).
CROSS_PACKAGES=(
  crossbuild-essential-arm64 cmake ninja-build pkg-config dpkg-dev file python3
  qt6-base-dev qt6-base-dev-tools
  qt6-base-dev:arm64 qt6-base-private-dev:arm64 qt6-websockets-dev:arm64 libgtest-dev:arm64 libgmock-dev:arm64
  libx11-dev:arm64 libxcb1-dev:arm64 libxcb-shm0-dev:arm64 libxcb-dpms0-dev:arm64 libmosquitto-dev:arm64
  libwayland-dev:arm64 libwayland-bin wayland-protocols libical-dev:arm64
)
ROOT=$(cache_path arm64-cross "$SUITE" amd64 "${CROSS_PACKAGES[@]}")
if [ "${ARM64_CACHED:-0}" = 1 ]; then cache_done "$ROOT"; exit; fi

# --- Mounts: everything mounted here is undone on the way out, failures included
cleanup() {
  unmount_under "$ROOT"
  unmount_under "$ROOT.tmp"
  [ -z "${MEASURE_ROOT:-}" ] || unmount_under "$MEASURE_ROOT"
}
trap cleanup EXIT
# Runs cut short may have left mounts: never copy or delete through them.
cleanup
in_root() { chroot "$ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root "$@"; }

# --- The cross root: made under a temporary name, kept once whole --------------
make_cross_root() {
  local tmp=$ROOT.tmp
  rm -rf --one-file-system "$tmp"
  mkdir -p "$ORVO_CACHE"
  say "debootstrap $SUITE (minbase, amd64) into $tmp"
  debootstrap --variant=minbase "$SUITE" "$tmp" "$MIRROR" >"$LOGS/debootstrap-cross.log" 2>&1 ||
    { tail -20 "$LOGS/debootstrap-cross.log"; fail "debootstrap"; }
  say "installing the cross compiler and the arm64 -dev packages into $tmp"
  mount -t proc proc "$tmp/proc"
  mount --bind /dev "$tmp/dev"
  cp /etc/resolv.conf "$tmp/etc/resolv.conf"
  local run=(chroot "$tmp" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root)
  "${run[@]}" dpkg --add-architecture arm64
  "${run[@]}" apt-get update -qq >"$LOGS/cross-apt.log" 2>&1 || { tail -20 "$LOGS/cross-apt.log"; fail "apt-get update"; }
  "${run[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${CROSS_PACKAGES[@]}" \
    >>"$LOGS/cross-apt.log" 2>&1 || { tail -20 "$LOGS/cross-apt.log"; fail "apt-get install (log: $LOGS/cross-apt.log)"; }
  unmount_under "$tmp"
  cache_finish "$tmp" "$ROOT"
}
cache_done "$ROOT" || make_cross_root
# Where tests/package/arm64_root.sh finds the cross compiler.
echo "$ROOT" >"$OUT/cross-root"
mount -t proc proc "$ROOT/proc"
mount --bind /dev "$ROOT/dev"

# --- The sources: a copy of the tree as it is now --------------------------------
# The tree is edited while this runs; a copy gives the build one consistent
# state. rsync compares contents and copies only files that differ, which then
# get the time of the copy: ninja compiles exactly what changed, whatever the
# files' times in the tree (a merge or a checkout can leave a changed file
# older than the object built from its previous content).
mkdir -p "$SRC" "$BUILD"
rsync -rlc --delete --exclude='/build*' --exclude=/.git --exclude=/out "$TOP/" "$SRC/"
# Inside the root at the same paths as here: the build's paths hold in both
# places, and in the arm64 root that runs the tests.
mkdir -p "$ROOT$SRC" "$ROOT$BUILD"
mount --bind "$SRC" "$ROOT$SRC"
mount -o remount,bind,ro "$ROOT$SRC"
mount --bind "$BUILD" "$ROOT$BUILD"

# --- Configure, build, package ------------------------------------------------------
full=incremental
if [ ! -f "$BUILD/build.ninja" ]; then
  full=full
  say "configuring $BUILD for arm64"
  in_root env PKG_CONFIG_LIBDIR=/usr/lib/$TRIPLET/pkgconfig:/usr/share/pkgconfig \
    cmake -S "$SRC" -B "$BUILD" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVO_BUILD_TESTS=ON -DORVO_BUILD_BENCH=OFF \
    -DCMAKE_SYSTEM_NAME=Linux -DCMAKE_SYSTEM_PROCESSOR=aarch64 \
    -DCMAKE_C_COMPILER=$TRIPLET-gcc -DCMAKE_CXX_COMPILER=$TRIPLET-g++ \
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
    -DNM_PROGRAM=/usr/bin/nm \
    -DCPACK_DEBIAN_PACKAGE_ARCHITECTURE=arm64 >"$LOGS/configure.log" 2>&1 ||
    { tail -30 "$LOGS/configure.log"; fail "cmake configure (log: $LOGS/configure.log)"; }
fi
say "building ($full, -j$JOBS, nice 19; log: $LOGS/build.log)"
TIMEFORMAT='%R %U %S'
{ time in_root env PKG_CONFIG_LIBDIR=/usr/lib/$TRIPLET/pkgconfig:/usr/share/pkgconfig \
    nice -n 19 ninja -C "$BUILD" -j"$JOBS" >"$LOGS/build.log" 2>&1; } 2>"$LOGS/build.time" ||
  { tail -30 "$LOGS/build.log"; fail "build (log: $LOGS/build.log)"; }
read -r wall user sys <"$LOGS/build.time"
echo "$full $wall $(awk -v u="$user" -v s="$sys" 'BEGIN { print u + s }') $(date -u +%FT%TZ)" >"$LOGS/build-time.txt"
[ "$full" = incremental ] || cp "$LOGS/build-time.txt" "$LOGS/build-time-full.txt"
case $(file -L "$BUILD/bin/orvotron-screensaver") in
  *"ARM aarch64"*) ;;
  *) fail "$BUILD/bin/orvotron-screensaver is no arm64 program" ;;
esac

# dpkg-shlibdeps (run by CPack) looks up the arm64 libraries, their packages and
# their symbols files when told the package is for arm64.
VERSION=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$BUILD/CMakeCache.txt")
rm -f "$BUILD"/orvotron-screensaver_*.deb
in_root env DEB_HOST_ARCH=arm64 DEB_HOST_MULTIARCH=$TRIPLET DEB_HOST_GNU_TYPE=$TRIPLET \
  sh -c "cd '$BUILD' && cpack -G DEB" >"$LOGS/cpack.log" 2>&1 || { tail -30 "$LOGS/cpack.log"; fail "cpack (log: $LOGS/cpack.log)"; }
DEB_NAME=orvotron-screensaver_${VERSION}_arm64.deb
[ -f "$BUILD/$DEB_NAME" ] || fail "cpack made no $DEB_NAME: $(ls "$BUILD"/*.deb 2>/dev/null)"
rm -f "$OUT"/orvotron-screensaver_*_arm64.deb
cp "$BUILD/$DEB_NAME" "$OUT/$DEB_NAME"
DEB=$OUT/$DEB_NAME
[ "$(dpkg-deb -f "$DEB" Architecture)" = arm64 ] || fail "$DEB_NAME is not marked arm64"
say "made $DEB ($(( $(stat -c %s "$DEB") / 1024 )) KiB)"
say "Depends: $(dpkg-deb -f "$DEB" Depends)"

# The same files and the same dependencies (names; versions may differ) as the
# amd64 package, where one has been made in build/.
AMD64=$(ls -t "$TOP"/build/orvotron-screensaver_*_amd64.deb 2>/dev/null | head -1 || true)
if [ -n "$AMD64" ]; then
  files() { dpkg-deb -c "$1" | awk '{print $6}' | sort; }
  deps() { dpkg-deb -f "$1" Depends | tr ',' '\n' | sed 's/(.*//; s/ //g' | sort; }
  if diff <(files "$AMD64") <(files "$DEB") >"$LOGS/compare.txt" && diff <(deps "$AMD64") <(deps "$DEB") >>"$LOGS/compare.txt"; then
    say "same files and dependencies as $(basename "$AMD64")"
  else
    say "differs from $(basename "$AMD64") (which may be older than the tree; < amd64, > arm64):"
    cat "$LOGS/compare.txt"
  fi
fi

# --- The measurement behind the choice above (ARM64_MEASURE=1) --------------------
# The same four compile commands, once with the cross compiler here and once
# with the native compiler of an arm64 root under qemu, in CPU seconds.
if [ "${ARM64_MEASURE:-0}" = 1 ]; then
  MEASURE_ROOT=$OUT/roots/arm64-native
  if [ ! -f "$MEASURE_ROOT/.complete" ]; then
    rm -rf --one-file-system "$MEASURE_ROOT"
    say "debootstrap --arch=arm64 $SUITE with the native compiler into $MEASURE_ROOT (for the measurement only)"
    debootstrap --arch=arm64 --variant=minbase --foreign "$SUITE" "$MEASURE_ROOT" "$MIRROR" >"$LOGS/debootstrap-native.log" 2>&1 &&
      chroot "$MEASURE_ROOT" /debootstrap/debootstrap --second-stage >>"$LOGS/debootstrap-native.log" 2>&1 ||
      { tail -20 "$LOGS/debootstrap-native.log"; fail "debootstrap (native)"; }
    unmount_under "$MEASURE_ROOT"
    cp /etc/resolv.conf "$MEASURE_ROOT/etc/resolv.conf"
    mount -t proc proc "$MEASURE_ROOT/proc"
    chroot "$MEASURE_ROOT" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin DEBIAN_FRONTEND=noninteractive sh -c \
      'apt-get update -qq && apt-get install -y -qq --no-install-recommends g++ qt6-base-dev qt6-websockets-dev libgtest-dev libgmock-dev libmosquitto-dev libical-dev' \
      >"$LOGS/native-apt.log" 2>&1 || { tail -20 "$LOGS/native-apt.log"; fail "apt-get (native)"; }
    unmount_under "$MEASURE_ROOT"
    touch "$MEASURE_ROOT/.complete"
  fi
  mkdir -p "$MEASURE_ROOT$SRC" "$MEASURE_ROOT$BUILD"
  mount -t proc proc "$MEASURE_ROOT/proc"
  mount --bind "$SRC" "$MEASURE_ROOT$SRC"
  mount --bind "$BUILD" "$MEASURE_ROOT$BUILD"
  samples=(store/IniDocument.cpp kelvo/KelvoClient.cpp widgets/kinds/UWgtPolaroid.cpp widgets/kinds/UWgtText.cpp)
  cross_cpu=0; native_cpu=0
  for s in "${samples[@]}"; do
    cmd=$(python3 -c 'import json, sys
for e in json.load(open(sys.argv[1])):
    if e["file"].endswith("/" + sys.argv[2]): print(e["command"]); break' "$BUILD/compile_commands.json" "$s")
    [ -n "$cmd" ] || fail "no compile command for $s"
    obj=/tmp/measure.o
    cmd=$(sed -E "s# -o [^ ]+# -o $obj#" <<<"$cmd")
    for where in cross native; do
      if [ $where = cross ]; then r=$ROOT; c=$cmd; else r=$MEASURE_ROOT; c=${cmd/$TRIPLET-g++/g++}; fi
      { time chroot "$r" env -i PATH=/usr/bin:/bin sh -c "cd '$BUILD' && nice -n 19 $c"; } 2>"$LOGS/measure.time" ||
        fail "compiling $s ($where)"
      read -r _ u y <"$LOGS/measure.time"
      t=$(awk -v u="$u" -v y="$y" 'BEGIN { print u + y }')
      say "measure: $s, $where: $t s CPU"
      if [ $where = cross ]; then cross_cpu=$(awk -v a="$cross_cpu" -v b="$t" 'BEGIN { print a + b }')
      else native_cpu=$(awk -v a="$native_cpu" -v b="$t" 'BEGIN { print a + b }'); fi
    done
  done
  say "measure: cross ${cross_cpu} s CPU, native under qemu ${native_cpu} s CPU:" \
    "$(awk -v a="$cross_cpu" -v b="$native_cpu" 'BEGIN { printf "%.1f times", b / a }')"
  unmount_under "$MEASURE_ROOT"
fi

cleanup
if [ "${ARM64_SKIP_TESTS:-0}" != 1 ]; then
  exec tests/package/arm64_root.sh "$BUILD"
fi
