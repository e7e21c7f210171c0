#!/usr/bin/env bash
# Each platform script started as a new user would start it, on a fresh
# Debian 12 machine: a root made with debootstrap (minbase, the same as
# tests/package/fresh_root.sh makes), a copy of the tree in it, and each
# script's dry run there: its install step, then the check that every tool
# it runs is on PATH. Stops before the long builds.
#   tests/package/platform_scripts.sh
# Needs root (debootstrap, chroot) and Debian's mirror. The pristine root is
# kept in ORVO_CACHE (scripts/common.sh) for a week; each run copies it.
set -euo pipefail
cd "$(dirname "$0")/../.."
TOP=$PWD
. scripts/common.sh
SUITE=bookworm
MIRROR=${DEBIAN_MIRROR:-http://deb.debian.org/debian}
LOGS=$TOP/build/platform-scripts
WORK=$TOP/build/platform-scripts-root

fail() { echo "platform-scripts: FAIL: $*" >&2; exit 1; }
say() { echo "platform-scripts: $*"; }

if [ "$(id -u)" -ne 0 ]; then
  command -v sudo >/dev/null || fail "needs root (debootstrap and chroot), and there is no sudo"
  exec sudo -E "$0" "$@"
fi
install_host_packages debootstrap rsync
mkdir -p "$LOGS"

BASE=$(cache_path fresh-base "$SUITE" amd64 minbase "$(date -u +%G-W%V)")
if ! cache_done "$BASE"; then
  rm -rf --one-file-system "$BASE.tmp"
  mkdir -p "$ORVO_CACHE"
  say "debootstrap $SUITE (minbase) into $BASE.tmp"
  debootstrap --variant=minbase "$SUITE" "$BASE.tmp" "$MIRROR" >"$LOGS/debootstrap.log" 2>&1 ||
    { tail -20 "$LOGS/debootstrap.log"; fail "debootstrap"; }
  cache_finish "$BASE.tmp" "$BASE"
fi

trap 'unmount_under "$WORK"' EXIT

# The scripts as a new user gets them, in a root of their own each: what one
# installs must not help another.
# run_dry NAME COMMAND...: COMMAND run in a fresh copy of the root, in the tree.
run_dry() {
  local name=$1 start=$SECONDS
  shift
  unmount_under "$WORK"
  rm -rf --one-file-system "$WORK"
  cp -a "$BASE" "$WORK"
  cp /etc/resolv.conf "$WORK/etc/resolv.conf"
  # The lists of a fresh image are empty: the scripts must read them first.
  rm -rf "$WORK"/var/lib/apt/lists/*
  mkdir -p "$WORK/src"
  rsync -a --exclude='/build*' --exclude=/.git "$TOP/" "$WORK/src/"
  mount -t proc proc "$WORK/proc"
  mount --bind /dev "$WORK/dev"
  if chroot "$WORK" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root TERM=dumb \
    sh -c 'cd /src && exec "$@"' sh "$@" >"$LOGS/$name.log" 2>&1; then
    say "$name: installed what it needs and found every tool ($((SECONDS - start)) s)"
  else
    tail -20 "$LOGS/$name.log" >&2
    fail "$name (log: $LOGS/$name.log)"
  fi
  unmount_under "$WORK"
}

run_dry windows scripts/windows.sh install_packages check_tools
run_dry arm64 env ARM64_CHECK_TOOLS=1 scripts/arm64.sh
run_dry arm64-root env ARM64_CHECK_TOOLS=1 tests/package/arm64_root.sh
rm -rf --one-file-system "$WORK"
say "PASS"
