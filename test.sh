#!/usr/bin/env bash
# Sets everything up, builds, and runs the whole test suite: unit tests on Qt's
# offscreen platform, end-to-end tests under an Xvfb display they start
# themselves. Ends with CTest's summary.
#   SANITIZE=1 ./test.sh   builds into build-asan/ with ASan and UBSan and runs there
set -euo pipefail
cd "$(dirname "$0")"
if [ "${SANITIZE:-0}" = 1 ]; then
  export BUILD_DIR=${BUILD_DIR:-build-asan} BUILD_TYPE=${BUILD_TYPE:-Debug}
  # Leaks count as failures; tests/lsan.supp lists the system libraries whose
  # allocations live until the process ends.
  export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1} UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1}
  export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$PWD/tests/lsan.supp:print_suppressions=0}
fi
BUILD_DIR=${BUILD_DIR:-build}
scripts/setup.sh
cd "$BUILD_DIR"
export QT_QPA_PLATFORM=offscreen
ctest --output-on-failure -j2 --timeout 300 "$@"
