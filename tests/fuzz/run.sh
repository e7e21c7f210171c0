#!/usr/bin/env bash
# Builds the libFuzzer targets of tests/fuzz with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into build-fuzz/, and fuzzes each for the given time.
#   tests/fuzz/run.sh TARGET SECONDS    one target (fuzz_ini, fuzz_feed, ...)
#   tests/fuzz/run.sh all SECONDS       every target, one after the other
# The target "snapshot" is whole-program fuzzing: orvotron-snapshot, built
# the same way, drawing settings files mutated from tests/fuzz/corpus/snapshot
# (tests/fuzz/snapshot_fuzz.py).
# Each target starts from its seeds in tests/fuzz/corpus/TARGET, copied into a
# working corpus build-fuzz/fuzz/TARGET/corpus that the fuzzer grows (the
# committed seeds are never written). A finding (a crash, a sanitizer report,
# a broken check, a leak, a timeout, running out of memory) is kept in
# build-fuzz/fuzz/TARGET/findings/ and makes the script exit non-zero.
set -euo pipefail
cd "$(dirname "$0")/../.."

TARGETS=(fuzz_ini fuzz_text_numbers fuzz_rfc822 fuzz_feed fuzz_images snapshot)
BUILD_DIR=build-fuzz

usage() {
  local IFS='|'
  echo "usage: $0 {all|${TARGETS[*]}} SECONDS" >&2
  exit 2
}

[ $# -eq 2 ] || usage
[[ "$2" =~ ^[1-9][0-9]*$ ]] || usage
if [ "$1" = all ]; then
  chosen=("${TARGETS[@]}")
elif [[ " ${TARGETS[*]} " == *" $1 "* ]]; then
  chosen=("$1")
else
  usage
fi
SECONDS_EACH=$2

# What the fuzz build needs, installed as scripts/setup.sh does: only what is
# missing. libclang-rt-14-dev holds libFuzzer (libclang_rt.fuzzer) and the
# sanitizer runtimes of Debian 12's clang.
PACKAGES=(
  build-essential cmake ninja-build pkg-config
  clang libclang-rt-14-dev
  qt6-base-dev qt6-base-private-dev qt6-websockets-dev libx11-dev libxcb1-dev libxcb-shm0-dev libxcb-dpms0-dev
  libwayland-dev wayland-protocols libical-dev tzdata
  python3 fonts-dejavu-core
)
missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "fuzz: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  CC=clang CXX=clang++ cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DORVO_FUZZ=ON -DORVO_BUILD_TESTS=OFF -DORVO_BUILD_BENCH=OFF >/dev/null
fi
build_targets=("${chosen[@]/#snapshot/orvotron-snapshot}")
cmake --build "$BUILD_DIR" -j"$(nproc)" --target "${build_targets[@]}"

# Leaks count as findings, except those of the system libraries in tests/lsan.supp.
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}

# Fuzzes one target; prints its runs and returns non-zero on a finding.
fuzz_one() {
  local target=$1 work="$BUILD_DIR/fuzz/$1"
  if [ "$target" = snapshot ]; then
    rm -rf "$work/tmp"
    python3 tests/fuzz/snapshot_fuzz.py "$BUILD_DIR/bin/orvotron-snapshot" tests/fuzz/corpus/snapshot "$work" \
      "$SECONDS_EACH"
    return
  fi
  local stamp
  stamp=$(date +%Y%m%d-%H%M%S)
  rm -rf "$work/tmp"
  mkdir -p "$work/corpus" "$work/findings" "$work/tmp"
  cp -p tests/fuzz/corpus/"$target"/* "$work/corpus/"
  local log="$work/$stamp.log" status=0
  # The files a run writes go to the target's own scratch folder.
  TMPDIR="$PWD/$work/tmp" "$BUILD_DIR/bin/$target" "$work/corpus" \
    -max_total_time="$SECONDS_EACH" -max_len=8192 -timeout=25 -rss_limit_mb=2560 \
    -artifact_prefix="$work/findings/$stamp-" -print_final_stats=1 >"$log" 2>&1 || status=$?
  local done_line
  done_line=$(grep -E '^Done [0-9]+ runs in [0-9]+ second' "$log" | tail -n 1 || true)
  if [ "$status" -ne 0 ] || [ -z "$done_line" ]; then
    tail -n 60 "$log"
    echo "fuzz: $target FOUND A PROBLEM (exit $status); log $log"
    local kept
    for kept in "$work/findings/$stamp-"*; do
      if [ -e "$kept" ]; then echo "fuzz: $target input kept in $kept (repeat: $BUILD_DIR/bin/$target $kept)"; fi
    done
    return 1
  fi
  local runs seconds
  runs=$(sed -E 's/^Done ([0-9]+) runs in ([0-9]+) .*/\1/' <<<"$done_line")
  seconds=$(sed -E 's/^Done ([0-9]+) runs in ([0-9]+) .*/\2/' <<<"$done_line")
  echo "fuzz: $target: $done_line ($((runs / (seconds > 0 ? seconds : 1))) runs/s; corpus $(find "$work/corpus" -type f | wc -l) inputs)"
}

failed=()
for target in "${chosen[@]}"; do
  fuzz_one "$target" || failed+=("$target")
done
if ((${#failed[@]})); then echo "fuzz: findings in ${failed[*]}"; fi
# A target passes when its time ran out without a finding.
echo "fuzz: $((${#chosen[@]} - ${#failed[@]})) passed, ${#failed[@]} failed"
((${#failed[@]} == 0))
