#!/usr/bin/env bash
# Builds for 64-bit Windows from this Debian machine: MinGW-w64 cross compilers,
# a Qt of the host's version cross-built from Debian's own qt6-base source, and
# Wine on a virtual display to run what comes out. Everything goes under
# build-win/; long output goes to build-win/logs/, progress lines to stdout.
# Safe to run again: each step sees what earlier runs left and skips itself.
#
#   scripts/windows.sh            every step, in order
#   scripts/windows.sh STEP...    only these steps (the function names below)
#
#   JOBS   parallel compile jobs (default 2: the machine is shared)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD

JOBS=${JOBS:-2}
WIN=$ROOT/build-win
LOGS=$WIN/logs
SRC=$WIN/src
QT_PREFIX=$WIN/qt
QT_BUILD=$WIN/qt-build
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
TRIPLE=x86_64-w64-mingw32
# The host Qt's CMake packages: moc, rcc and uic of the Windows build come from there.
HOST_QT=/usr
HOST_QT_CMAKE=/usr/lib/x86_64-linux-gnu/cmake
export WINEPREFIX=$WIN/wine
export WINEARCH=win64
export WINEDEBUG=-all
# No Mono or Gecko: nothing here needs them, and installing them asks on screen.
export WINEDLLOVERRIDES="mscoree,mshtml="
WIN_DISPLAY=:77

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 nsis dpkg-dev xvfb xauth x11-utils zip
  cmake ninja-build perl python3 imagemagick
  qt6-base-dev qt6-base-dev-tools
)

say() { echo "windows: $*"; }
die() { echo "windows: error: $*" >&2; exit 1; }

# Runs a command with its output in build-win/logs/NAME.log; on failure shows
# the log's tail so the error is on screen without opening the file.
logged() {
  local name=$1; shift
  mkdir -p "$LOGS"
  if ! "$@" >"$LOGS/$name.log" 2>&1; then
    tail -n 40 "$LOGS/$name.log" >&2
    die "$name failed, see $LOGS/$name.log"
  fi
}

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_packages() {
  local missing=() p
  for p in "${PACKAGES[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  ((${#missing[@]})) || return 0
  say "installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  as_root apt-get update -qq
  logged apt-install as_root apt-get install -y -qq --no-install-recommends "${missing[@]}"
}

# Source packages need a deb-src line; the machine's sources may be one-line
# lists or deb822 .sources files, so look in both and add one of our own.
add_deb_src() {
  local own=/etc/apt/sources.list.d/orvo-bookworm-src.sources
  if cat /etc/apt/sources.list /etc/apt/sources.list.d/*.list 2>/dev/null | grep -q '^[[:space:]]*deb-src[[:space:]]' ||
     cat /etc/apt/sources.list.d/*.sources 2>/dev/null | grep -q '^Types:.*deb-src'; then
    return 0
  fi
  say "adding Debian bookworm source packages to apt ($own)"
  as_root tee "$own" >/dev/null <<'EOF'
Types: deb-src
URIs: http://deb.debian.org/debian
Suites: bookworm bookworm-updates
Components: main
Signed-By: /usr/share/keyrings/debian-archive-keyring.gpg
EOF
  as_root apt-get update -qq
}

# The source of exactly the host's Qt version: QT_HOST_PATH wants the same one.
qt_source_dir() {
  local dirs=("$SRC"/qt6-base-*/)
  [ -f "${dirs[0]}CMakeLists.txt" ] && echo "${dirs[0]%/}"
}

fetch_qt_source() {
  if qt_source_dir >/dev/null; then return 0; fi
  add_deb_src
  local version
  version=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)
  say "fetching qt6-base $version source into $SRC"
  mkdir -p "$SRC"
  (cd "$SRC" && logged apt-source apt-get source -q "qt6-base=$version")
  qt_source_dir >/dev/null || die "apt-get source left no qt6-base folder in $SRC"
}

# Shared Qt for Windows: Core, Gui, Widgets, Network (and Test, which the
# project's tests use). Image and font libraries are Qt's bundled copies: the
# MinGW sysroot has a zlib but nothing else, and mixing would need more DLLs.
# No tablet events: Debian's source leaves out the Wintab headers they need
# (MinGW has none either), and a screensaver has no use for a pen.
build_qt() {
  if [ -f "$QT_PREFIX/.orvo-built" ]; then return 0; fi
  local src
  src=$(qt_source_dir) || die "no Qt source in $SRC: run the fetch_qt_source step"
  rm -rf "$QT_BUILD" "$QT_PREFIX"
  mkdir -p "$QT_BUILD" "$LOGS"
  say "configuring Qt for Windows (log: $LOGS/qt-configure.log)"
  local start=$SECONDS
  logged qt-configure nice -n 19 cmake -S "$src" -B "$QT_BUILD" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" \
    -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_INSTALL_PREFIX="$QT_PREFIX" \
    -DBUILD_SHARED_LIBS=ON \
    -DQT_HOST_PATH="$HOST_QT" -DQT_HOST_PATH_CMAKE_DIR="$HOST_QT_CMAKE" \
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF \
    -DQT_BUILD_MANUAL_TESTS=OFF \
    -DFEATURE_sql=OFF -DINPUT_opengl=no -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF \
    -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF \
    -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF \
    -DFEATURE_tabletevent=OFF \
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF \
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF \
    -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF \
    -DFEATURE_system_doubleconversion=OFF
  say "configured in $((SECONDS - start)) s; building Qt with -j$JOBS (log: $LOGS/qt-build.log)"
  start=$SECONDS
  logged qt-build nice -n 19 cmake --build "$QT_BUILD" --parallel "$JOBS"
  say "built in $((SECONDS - start)) s; installing into $QT_PREFIX"
  logged qt-install cmake --install "$QT_BUILD"
  touch "$QT_PREFIX/.orvo-built"
  say "Qt for Windows is in $QT_PREFIX ($(du -sh "$QT_PREFIX" | cut -f1))"
}

# Configures and builds a CMake project for Windows against build-win/qt.
# cross_build SOURCE_DIR BUILD_DIR [cmake options...]
cross_build() {
  local source=$1 build=$2 name
  shift 2
  name=$(basename "$build")
  if [ ! -f "$build/build.ninja" ]; then
    logged "$name-configure" cmake -S "$source" -B "$build" -G Ninja \
      -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN" -DORVO_WIN_QT="$QT_PREFIX" \
      -DCMAKE_BUILD_TYPE=Release "$@"
  fi
  logged "$name-build" nice -n 19 cmake --build "$build" --parallel "$JOBS"
}

# The DLLs a Windows program needs, found by following the import tables from
# the given files; those from none of these folders are Windows' own.
DLL_DIRS=(
  "$QT_PREFIX/bin"
  "/usr/lib/gcc/$TRIPLE/$($TRIPLE-gcc-posix -dumpversion)"
  "/usr/$TRIPLE/lib"
)

imports_of() {
  "$TRIPLE-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

# deploy_dlls DEST: puts beside the programs in DEST the DLLs they import (and
# those import), and Qt's Windows platform plugin, which Qt loads by name.
deploy_dlls() {
  local dest=$1 queue=() file dll dir
  mkdir -p "$dest/platforms"
  cp -u "$QT_PREFIX/plugins/platforms/qwindows.dll" "$dest/platforms/"
  if [ -d "$QT_PREFIX/plugins/styles" ]; then
    mkdir -p "$dest/styles"
    cp -u "$QT_PREFIX"/plugins/styles/*.dll "$dest/styles/" 2>/dev/null || true
  fi
  mapfile -t queue < <(find "$dest" -maxdepth 2 -path "$dest/CMakeFiles" -prune -o \( -name '*.exe' -o -name '*.dll' \) -print)
  while ((${#queue[@]})); do
    file=${queue[0]}
    queue=("${queue[@]:1}")
    while read -r dll; do
      [ -n "$dll" ] && [ ! -e "$dest/$dll" ] || continue
      for dir in "${DLL_DIRS[@]}"; do
        if [ -f "$dir/$dll" ]; then
          cp "$dir/$dll" "$dest/"
          queue+=("$dest/$dll")
          break
        fi
      done
    done < <(imports_of "$file" | tr -d '\r')
  done
}

# A virtual X display for Wine's windows; left running for later steps of this run.
start_display() {
  export DISPLAY=$WIN_DISPLAY
  if xdpyinfo >/dev/null 2>&1; then return 0; fi
  local n=${WIN_DISPLAY#:}
  rm -f "/tmp/.X$n-lock" "/tmp/.X11-unix/X$n"
  Xvfb "$WIN_DISPLAY" -screen 0 1280x1024x24 -nolisten tcp >"$LOGS/xvfb.log" 2>&1 &
  XVFB_PID=$!
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.1; done
  die "Xvfb did not start on $WIN_DISPLAY"
}

stop_display() {
  if [ -n "${XVFB_PID:-}" ]; then
    kill "$XVFB_PID" 2>/dev/null || true
    wait "$XVFB_PID" 2>/dev/null || true
    XVFB_PID=
  fi
}

wine_bin() {
  if [ -x /usr/lib/wine/wine64 ]; then echo /usr/lib/wine/wine64; else command -v wine64 || command -v wine; fi
}

# Wine's own Windows in build-win/wine, made once: the first boot takes a minute.
wine_prefix() {
  mkdir -p "$LOGS"
  start_display
  if [ -f "$WINEPREFIX/system.reg" ]; then return 0; fi
  say "initialising the Wine prefix $WINEPREFIX"
  logged wineboot "$(wine_bin)" wineboot -i
  wineserver -w
}

# Runs a Windows program under Wine: wine_run DIR PROGRAM [args...], from DIR.
wine_run() {
  local dir=$1; shift
  (cd "$dir" && "$(wine_bin)" "$@")
}

# A Qt Widgets program built, deployed and run under Wine: it draws text into a
# PNG, which must come out with more than the background's colour in it.
hello() {
  local build=$WIN/hello png
  say "building tests/windows/hello for Windows"
  cross_build "$ROOT/tests/windows/hello" "$build"
  deploy_dlls "$build"
  wine_prefix
  png=$build/hello.png
  rm -f "$png"
  say "running hello.exe under Wine"
  wine_run "$build" ./hello.exe hello.png | tr -d '\r' | tee "$LOGS/hello-run.log"
  wineserver -w
  [ -s "$png" ] || die "hello.exe wrote no $png"
  local colours
  colours=$(convert "$png" -format '%k' info:)
  ((colours > 1)) || die "$png is all one colour"
  say "hello ran under Wine: $png ($colours colours)"
}

ALL_STEPS=(install_packages fetch_qt_source build_qt hello)

main() {
  local steps=("$@") step
  ((${#steps[@]})) || steps=("${ALL_STEPS[@]}")
  trap stop_display EXIT
  mkdir -p "$LOGS"
  for step in "${steps[@]}"; do
    declare -F "$step" >/dev/null || die "no step $step (steps: ${ALL_STEPS[*]})"
    "$step"
  done
}

main "$@"
