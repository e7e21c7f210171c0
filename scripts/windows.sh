#!/usr/bin/env bash
# Builds for 64-bit Windows from this Debian machine: MinGW-w64 cross compilers,
# a Qt of the host's version cross-built from Debian's own qt6-base source,
# libical cross-built from Debian's libical3 source, and Wine on a virtual
# display to run what comes out. The builds go under build-win/ (the Qt and
# libical made once into ORVO_CACHE, see scripts/common.sh); long output goes
# to build-win/logs/, progress lines to stdout.
# Safe to run again: each step sees what earlier runs left and skips itself.
#
#   scripts/windows.sh            every step, in order
#   scripts/windows.sh STEP...    only these steps (the function names below)
#
#   JOBS          parallel compile jobs (default 2: the machine is shared)
#   ORVO_WIN_QT   a Qt for Windows built elsewhere (default: the one build_qt
#                 makes, kept in ORVO_CACHE, see scripts/common.sh, by the
#                 Qt source's version and the options below)
#   WIN_DISPLAY   the Xvfb display Wine draws on (default :77)
#   scripts/windows.sh install_packages check_tools   a dry run: installs what
#                 the steps need and checks that every tool they run is there
#   scripts/windows.sh cached     succeeds where the Qt for Windows is made already
#   ROUNDS=10 scripts/windows.sh fullscreen_checks   the /s checks alone, ten times
#   scripts/windows.sh ci         the steps CI runs (CI_STEPS below)
set -euo pipefail
cd "$(dirname "$0")/.."
ROOT=$PWD
. scripts/common.sh

JOBS=${JOBS:-2}
WIN=$ROOT/build-win
LOGS=$WIN/logs
SRC=$WIN/src
QT_PREFIX=${ORVO_WIN_QT:-} # set by use_qt_prefix once the host's Qt is known
PROJECT=$WIN/project
BIN=$WIN/bin
QT_BUILD=$WIN/qt-build
TOOLCHAIN=$ROOT/cmake/mingw-w64-x86_64.cmake
TRIPLE=x86_64-w64-mingw32
# The host Qt's CMake packages: moc, rcc and uic of the Windows build come from there.
HOST_QT=/usr
HOST_QT_CMAKE=/usr/lib/x86_64-linux-gnu/cmake
export WINEPREFIX=$WIN/wine
export WINEARCH=win64
export WINEDEBUG=-all
# Qt's platform comes from the program (qwindows under Wine); a setting left
# by the Linux tests (offscreen) would hide the windows from the screen.
unset QT_QPA_PLATFORM
# No Mono or Gecko: nothing here needs them, and installing them asks on screen.
export WINEDLLOVERRIDES="mscoree,mshtml="
WIN_DISPLAY=${WIN_DISPLAY:-:77}

PACKAGES=(
  g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools
  wine wine64 nsis dpkg-dev xvfb xauth x11-utils zip xdotool
  cmake ninja-build perl python3 imagemagick
  qt6-base-dev qt6-base-dev-tools libgtest-dev libgmock-dev fonts-liberation2 fonts-dejavu-core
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
  install_host_packages "${PACKAGES[@]}"
}

# What the steps run on this machine; every one comes with PACKAGES.
TOOLS=(
  "$TRIPLE-gcc-posix" "$TRIPLE-g++-posix" "$TRIPLE-objdump" "$TRIPLE-strip"
  wine wineserver makensis Xvfb xdpyinfo xdotool import convert compare zip
  cmake ninja perl python3 apt-get apt-cache dpkg-query dpkg-source sha256sum tar
)

check_tools() { require_tools "${TOOLS[@]}" || die "tools missing: install_packages did not bring them"; }

# Succeeds where the slow part is made already: the Qt for Windows (for CI's
# estimate of this script's time).
cached() { [ -n "${ORVO_WIN_QT:-}" ] || cache_done "$QT_PREFIX"; }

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
  if [ -n "${ORVO_WIN_QT:-}" ] || cache_done "$QT_PREFIX" || qt_source_dir >/dev/null; then return 0; fi
  add_deb_src
  local version
  version=$(qt_version)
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
# What Qt is configured with; a change of these starts its build afresh.
qt_options() {
  QT_OPTIONS=(
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
    -DCMAKE_BUILD_TYPE=Release
    -DBUILD_SHARED_LIBS=ON
    -DQT_HOST_PATH="$HOST_QT" -DQT_HOST_PATH_CMAKE_DIR="$HOST_QT_CMAKE"
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF -DQT_BUILD_BENCHMARKS=OFF
    -DQT_BUILD_MANUAL_TESTS=OFF
    -DFEATURE_sql=OFF -DINPUT_opengl=no -DFEATURE_dbus=OFF -DFEATURE_printsupport=OFF
    -DFEATURE_vulkan=OFF -DFEATURE_openssl=OFF -DFEATURE_icu=OFF -DFEATURE_glib=OFF
    -DFEATURE_zstd=OFF -DFEATURE_brotli=OFF
    -DFEATURE_tabletevent=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_pcre2=OFF -DFEATURE_system_harfbuzz=OFF
    -DFEATURE_freetype=ON -DFEATURE_system_freetype=OFF
    -DFEATURE_system_doubleconversion=OFF
  )
}

# Configure options as a cache key: the toolchain file by its content, not
# by the path of the clone it is in, so every clone finds what another made.
options_key() {
  local option
  for option in "$@"; do
    case $option in
      -DCMAKE_TOOLCHAIN_FILE=*) echo "toolchain $(sha256sum <"${option#*=}" | cut -d' ' -f1)" ;;
      *) echo "$option" ;;
    esac
  done
}

qt_version() { dpkg-query -W -f='${source:Version}' qt6-base-dev 2>/dev/null; }

# The Qt the steps use: ORVO_WIN_QT's, else the cached one of this Qt
# source's version and these options.
use_qt_prefix() {
  [ -z "$QT_PREFIX" ] || return 0
  qt_options
  QT_PREFIX=$(cache_path win-qt "$(qt_version)" "$(options_key "${QT_OPTIONS[@]}")")
}

# An interrupted build picks up where it stopped: the build folder is kept
# unless the options above changed since it was configured. Installed under
# a temporary name and renamed when whole.
build_qt() {
  if [ -n "${ORVO_WIN_QT:-}" ] || cache_done "$QT_PREFIX"; then return 0; fi
  local src start
  src=$(qt_source_dir) || die "no Qt source in $SRC: run the fetch_qt_source step"
  qt_options
  if [ ! -f "$QT_BUILD/build.ninja" ] ||
     [ "$(cat "$QT_BUILD/.orvo-options" 2>/dev/null)" != "$(printf '%s\n' "${QT_OPTIONS[@]}")" ]; then
    rm -rf "$QT_BUILD"
    mkdir -p "$QT_BUILD" "$LOGS"
    say "configuring Qt for Windows (log: $LOGS/qt-configure.log)"
    start=$SECONDS
    logged qt-configure nice -n 19 cmake -S "$src" -B "$QT_BUILD" -G Ninja "${QT_OPTIONS[@]}"
    printf '%s\n' "${QT_OPTIONS[@]}" >"$QT_BUILD/.orvo-options"
    say "configured in $((SECONDS - start)) s"
  fi
  say "building Qt with -j$JOBS (log: $LOGS/qt-build.log)"
  start=$SECONDS
  logged qt-build nice -n 19 cmake --build "$QT_BUILD" --parallel "$JOBS"
  say "built in $((SECONDS - start)) s; installing into $QT_PREFIX"
  rm -rf "$QT_PREFIX.tmp"
  mkdir -p "$ORVO_CACHE"
  logged qt-install cmake --install "$QT_BUILD" --prefix "$QT_PREFIX.tmp"
  cache_finish "$QT_PREFIX.tmp" "$QT_PREFIX"
  say "Qt for Windows is in $QT_PREFIX ($(du -sh "$QT_PREFIX" | cut -f1))"
}

# --- libical -------------------------------------------------------------------

# libical for Windows, cross-built from Debian's libical3 source of the
# version the package lists name (the Linux build links Debian's own
# libical3), a DLL kept in ORVO_CACHE like the Qt. Only its C libraries: no
# ICU (RSCALE), Berkeley DB, GLib, introspection, Vala, C++ bindings, docs or
# tests (its one example program has no switch; it is built, not installed).
# On Windows libical always reads zones from files of its own instead of the
# system's, and none are deployed: the calendar reads a TZID in the feed's
# own VTIMEZONE, else through Qt's zone database (Windows' own), and never
# asks libical for a zone by name. Were anything to ask, the missing file
# would only set libical's error (its errors are not made fatal here).
LIBICAL_BUILD=$WIN/libical-build

libical_options() {
  LIBICAL_OPTIONS=(
    -DCMAKE_TOOLCHAIN_FILE="$TOOLCHAIN"
    -DCMAKE_BUILD_TYPE=Release
    -DSHARED_ONLY=ON
    -DICAL_ERRORS_ARE_FATAL=OFF
    -DUSE_BUILTIN_TZDATA=ON
    -DCMAKE_DISABLE_FIND_PACKAGE_ICU=ON -DCMAKE_DISABLE_FIND_PACKAGE_BerkeleyDB=ON
    -DICAL_GLIB=OFF -DGOBJECT_INTROSPECTION=OFF -DICAL_GLIB_VAPI=OFF
    -DWITH_CXX_BINDINGS=OFF -DICAL_BUILD_DOCS=OFF -DLIBICAL_BUILD_TESTING=OFF
  )
}

# The source version of Debian's libical3: binNMUs name it in Source.
libical_version() {
  apt-cache show --no-all-versions libical3 2>/dev/null |
    awk '/^Source:/ && $3 { v = $3; gsub(/[()]/, "", v) } /^Version:/ && !w { w = $2 } END { print v ? v : w }'
}

use_libical_prefix() {
  [ -z "${LIBICAL_PREFIX:-}" ] || return 0
  local version
  version=$(libical_version)
  [ -n "$version" ] || die "apt knows no libical3: run the install_packages step (it reads the package lists)"
  libical_options
  LIBICAL_VERSION=$version
  LIBICAL_PREFIX=$(cache_path win-libical "$version" "$(options_key "${LIBICAL_OPTIONS[@]}")")
}

# The source of that version, unpacked in build-win/src; sets LIBICAL_SRC.
# apt-get source fails where the mirror lacks the Debian part (the
# packaging and its patches): then the upstream tarball alone, checked
# against the .dsc's SHA-256 (apt checked the .dsc against the archive's
# signed index).
fetch_libical_source() {
  local upstream=${LIBICAL_VERSION#*:} dsc orig
  upstream=${upstream%-*}
  LIBICAL_SRC=$SRC/libical3-$upstream
  [ ! -f "$LIBICAL_SRC/CMakeLists.txt" ] || return 0
  add_deb_src
  mkdir -p "$SRC"
  say "fetching libical3 $LIBICAL_VERSION source into $SRC"
  (cd "$SRC" && apt-get source -q --download-only "libical3=$LIBICAL_VERSION") >"$LOGS/libical-source.log" 2>&1 || true
  dsc=$SRC/libical3_${LIBICAL_VERSION#*:}.dsc
  [ -f "$dsc" ] || die "apt-get source fetched no $dsc (log: $LOGS/libical-source.log)"
  orig=$(sed -n 's/^ [0-9a-f]\{64\} [0-9]* \(libical3_.*\.orig\.tar\.[a-z0-9]*\)$/\1/p' "$dsc" | head -1)
  [ -n "$orig" ] && [ -f "$SRC/$orig" ] || die "no upstream tarball of $dsc in $SRC (log: $LOGS/libical-source.log)"
  rm -rf "$LIBICAL_SRC.tmp"
  if (cd "$SRC" && dpkg-source -x "$dsc" "$LIBICAL_SRC.tmp") >>"$LOGS/libical-source.log" 2>&1; then
    say "unpacked with Debian's patches"
  else
    say "no Debian part of the source to be had: building the upstream tarball alone"
    (cd "$SRC" && sed -n '/^Checksums-Sha256:/,/^[^ ]/p' "$dsc" | awk -v f="$orig" '$3 == f { print $1 "  " f }' |
      sha256sum -c --status) || die "$SRC/$orig does not match the SHA-256 in $dsc"
    rm -rf "$LIBICAL_SRC.tmp"
    mkdir -p "$LIBICAL_SRC.tmp"
    tar -xf "$SRC/$orig" -C "$LIBICAL_SRC.tmp" --strip-components=1
  fi
  mv "$LIBICAL_SRC.tmp" "$LIBICAL_SRC"
}

build_libical() {
  use_libical_prefix
  if cache_done "$LIBICAL_PREFIX"; then return 0; fi
  local start=$SECONDS
  fetch_libical_source
  rm -rf "$LIBICAL_BUILD" "$LIBICAL_PREFIX.tmp"
  say "building libical $LIBICAL_VERSION for Windows with -j$JOBS (log: $LOGS/libical-build.log)"
  logged libical-configure cmake -S "$LIBICAL_SRC" -B "$LIBICAL_BUILD" -G Ninja "${LIBICAL_OPTIONS[@]}"
  logged libical-build nice -n 19 cmake --build "$LIBICAL_BUILD" --parallel "$JOBS"
  mkdir -p "$ORVO_CACHE"
  logged libical-install cmake --install "$LIBICAL_BUILD" --prefix "$LIBICAL_PREFIX.tmp"
  cache_finish "$LIBICAL_PREFIX.tmp" "$LIBICAL_PREFIX"
  say "libical for Windows made in $((SECONDS - start)) s: $LIBICAL_PREFIX"
}

# Configures and builds a CMake project for Windows against the Qt for
# Windows; configured again when the options differ from the last time.
# cross_build SOURCE_DIR BUILD_DIR [cmake options...]
cross_build() {
  local source=$1 build=$2 name options
  shift 2
  name=$(basename "$build")
  options=("-DCMAKE_TOOLCHAIN_FILE=$TOOLCHAIN" "-DORVO_WIN_QT=$QT_PREFIX" -DCMAKE_BUILD_TYPE=Release "$@")
  if [ ! -f "$build/build.ninja" ] ||
     [ "$(cat "$build/.orvo-options" 2>/dev/null)" != "$(printf '%s\n' "${options[@]}")" ]; then
    logged "$name-configure" cmake -S "$source" -B "$build" -G Ninja "${options[@]}"
    printf '%s\n' "${options[@]}" >"$build/.orvo-options"
  fi
  logged "$name-build" nice -n 19 cmake --build "$build" --parallel "$JOBS"
}

# The DLLs a Windows program needs, found by following the import tables from
# the given files; those from none of these folders are Windows' own. Asked
# when needed: the compiler is there only once install_packages has run.
dll_dirs() {
  DLL_DIRS=("$QT_PREFIX/bin" "/usr/lib/gcc/$TRIPLE/$($TRIPLE-gcc-posix -dumpversion)" "/usr/$TRIPLE/lib")
  [ -z "${LIBICAL_PREFIX:-}" ] || DLL_DIRS+=("$LIBICAL_PREFIX/bin")
}

imports_of() {
  "$TRIPLE-objdump" -p "$1" | sed -n 's/^[[:space:]]*DLL Name: //p'
}

# deploy_dlls DEST [PLATFORM...]: puts beside the programs in DEST the DLLs
# they import (and those import), and the plugins Qt loads by name: the
# platform plugins (qwindows by default; the unit tests also want qoffscreen),
# the JPEG and GIF readers (background photos, pictures of the widgets).
deploy_dlls() {
  local dest=$1 queue=() file dll dir platform
  shift
  dll_dirs
  (($#)) || set -- qwindows
  mkdir -p "$dest/platforms" "$dest/imageformats"
  for platform in "$@"; do
    cp -u "$QT_PREFIX/plugins/platforms/$platform.dll" "$dest/platforms/"
  done
  # Site icons are mostly .ico files; photos and pictures JPEG and GIF.
  cp -u "$QT_PREFIX"/plugins/imageformats/{qjpeg,qgif,qico}.dll "$dest/imageformats/"
  # https site icons: Windows' own TLS (Schannel), or certificates only.
  if [ -d "$QT_PREFIX/plugins/tls" ]; then
    mkdir -p "$dest/tls"
    cp -u "$QT_PREFIX"/plugins/tls/*.dll "$dest/tls/"
  fi
  if [ -d "$QT_PREFIX/plugins/styles" ]; then
    mkdir -p "$dest/styles"
    cp -u "$QT_PREFIX"/plugins/styles/*.dll "$dest/styles/" 2>/dev/null || true
  fi
  mapfile -t queue < <(find "$dest" -maxdepth 2 -path "$dest/CMakeFiles" -prune -o \( -name '*.exe' -o -name '*.scr' -o -name '*.dll' \) -print)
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
  [ -s "$png" ] || die "hello.exe wrote no $png"
  local colours
  colours=$(convert "$png" -format '%k' info:)
  ((colours > 1)) || die "$png is all one colour"
  say "hello ran under Wine: $png ($colours colours)"
}

# --- the project -------------------------------------------------------------

# The screensaver as Windows wants it (orvotron-screensaver.scr), the snapshot
# tool, libkelvo and every DLL and plugin they load, in build-win/bin; the
# unit tests beside their DLLs in build-win/project/bin. The reference server
# (Qt WebSockets, libmosquitto) is not part of the Windows build.
build_project() {
  [ -f "$QT_PREFIX/lib/cmake/Qt6Widgets/Qt6WidgetsConfig.cmake" ] ||
    die "no Qt for Windows in $QT_PREFIX: run the build_qt step, or set ORVO_WIN_QT"
  use_libical_prefix
  cache_done "$LIBICAL_PREFIX" || die "no libical for Windows in $LIBICAL_PREFIX: run the build_libical step"
  say "building the project for Windows into $PROJECT with -j$JOBS (log: $LOGS/project-build.log)"
  local start=$SECONDS
  cross_build "$ROOT" "$PROJECT" -DORVO_BUILD_BENCH=OFF -DLibIcal_DIR="$LIBICAL_PREFIX/lib/cmake/LibIcal"
  PROJECT_SECONDS=$((SECONDS - start))
  rm -rf "$BIN"
  mkdir -p "$BIN"
  cp "$PROJECT/bin/orvotron-screensaver.scr" "$PROJECT/bin/orvotron-snapshot.exe" "$PROJECT/bin/libkelvo.dll" "$BIN/"
  "$TRIPLE-strip" "$BIN"/orvotron-screensaver.scr "$BIN"/orvotron-snapshot.exe "$BIN"/libkelvo.dll
  # qoffscreen: the snapshot tool draws without a screen.
  deploy_dlls "$BIN" qwindows qoffscreen
  deploy_dlls "$PROJECT/bin" qwindows qoffscreen
  say "project built in $PROJECT_SECONDS s: orvotron-screensaver.scr $(size_of "$BIN/orvotron-screensaver.scr"), $BIN $(du -sh "$BIN" | cut -f1) in $(find "$BIN" -type f | wc -l) files"
}

size_of() { du -h --apparent-size "$1" | cut -f1; }
now_ms() { date +%s%3N; }

# --- tests under Wine ----------------------------------------------------------

RESULTS=()
pass() { RESULTS+=("pass  $*"); say "pass: $*"; }
fail() { RESULTS+=("FAIL  $*"); say "FAIL: $*"; }

# Unit tests that cannot pass under Wine here, by binary, as GoogleTest
# filters. (Left out of the Windows build altogether, in tests/: everything
# that needs orvotron-sim, the POSIX file tests of IniFileBadInputTest and
# the unix-socket tests of InstanceLinkTest.)
#   favicon_tests: this Qt has no TLS backend (built without OpenSSL), and the
#   test makes its certificates with the openssl tool.
# - the local-time cases set the zone through TZ, which only the C library
#   reads; Qt on Windows asks the system for the zone;
# - the shared-file case follows a symbolic link that QFile::link makes, and
#   on Windows QFile::link makes a shell shortcut (.lnk), which no file API
#   follows;
# - the TLS cases make their certificates with the openssl program, which a
#   Windows program under Wine cannot start;
# - the dialog's layout case measures captions in the system's dialog font,
#   which under Wine resolves to no real face here: Qt takes the first family
#   of the font folder (DejaVu Math TeX Gyre), wider than any dialog font.
declare -A WINE_TEST_FILTER=(
  [config_form_tests]="-ConfigDialog.NothingIsCutOffOrOnTopOfAnotherControl"
  [compositor_tests]="-NightHours.EdgesByTheLocalClock:NightHours.AnEdgeInTheSkippedHourComesWhenTheClockJumps"
  [kinds_tests]="-RFC822ToDateTime.LocalTimeFollowsTheRulesOfTheDateItself"
  [ini_file_tests]="-IniFileShared.EveryObjectSeesAWriteAtOnce"
  [favicon_tests]="-FaviconTlsTest.*"
)

# Wine has no Arial, which the clock and text widgets ask for; Debian's
# Liberation fonts have Arial's metrics, and a replacement makes GDI hand
# Liberation Sans to anyone who asks for Arial (fontconfig does the same on
# Linux).
wine_fonts() {
  wine_prefix
  local fonts=$WINEPREFIX/drive_c/windows/Fonts
  if [ ! -f "$fonts/LiberationSans-Regular.ttf" ]; then
    say "copying the Liberation fonts into $fonts"
    cp /usr/share/fonts/truetype/liberation2/*.ttf "$fonts/"
  fi
  # DejaVu as on the Linux side, where the tests ask for it by name.
  if [ ! -f "$fonts/DejaVuSans.ttf" ]; then
    cp /usr/share/fonts/truetype/dejavu/*.ttf "$fonts/"
  fi
  if ! "$(wine_bin)" reg query 'HKCU\Software\Wine\Fonts\Replacements' /v Arial >/dev/null 2>&1; then
    logged wine-fonts "$(wine_bin)" reg add 'HKCU\Software\Wine\Fonts\Replacements' /v Arial /d 'Liberation Sans' /f
  fi
}

# wine_unit_test NAME [ZONE]: one test program under Wine, in the host's
# time zone or in ZONE. Wine takes its Windows zone from the TZ it starts
# with, so a program started with TZ runs as on a Windows set to that zone.
wine_unit_test() {
  local name=$1 zone=${2:-} label out filter passed failed rc=0
  filter=${WINE_TEST_FILTER[$name]:-}
  label=$name${zone:+ [TZ=$zone]}
  out=$LOGS/wine-$name${zone:+-${zone//\//-}}.log
  (cd "$PROJECT/bin" && env ${zone:+TZ="$zone"} QT_QPA_PLATFORM=offscreen timeout 900 "$(wine_bin)" "./$name.exe" \
    ${filter:+"--gtest_filter=$filter"}) >"$out" 2>&1 || rc=$?
  passed=$(tr -d '\r' <"$out" | sed -n 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\..*/\1/p')
  failed=$(tr -d '\r' <"$out" | sed -n 's/^\[  FAILED  \] \([0-9]*\) tests\{0,1\}, listed below.*/\1/p')
  if [ "$rc" -eq 0 ] && [ -n "$passed" ]; then
    pass "$label: $passed tests${filter:+ (filter $filter)}"
  else
    fail "$label: exit $rc, ${passed:-0} passed, ${failed:-?} failed (log: $out)"
  fi
}

# Programs whose tests are meant for given zones (bin/NAME.zones, written by
# tests/CMakeLists.txt) run once in each, as CTest runs them on Linux.
wine_unit_tests() {
  local exe name zones zone
  for exe in "$PROJECT"/bin/*_tests.exe; do
    name=$(basename "$exe" .exe)
    zones=()
    [ ! -f "$PROJECT/bin/$name.zones" ] || mapfile -t zones <"$PROJECT/bin/$name.zones"
    if ((${#zones[@]})); then
      for zone in "${zones[@]}"; do wine_unit_test "$name" "$zone"; done
    else
      wine_unit_test "$name"
    fi
  done
}

# The dashboard of tests/windows/clock-and-text.ini as the Linux snapshot tool
# draws it at the virtual screen's size: what the Windows programs must show.
SCREEN_W=1280
SCREEN_H=1024
COMPARE=$WIN/compare
DASHBOARD_INI=$ROOT/tests/windows/clock-and-text.ini
# Regions of that dashboard (WxH+X+Y): the clock's strip, the text's line,
# and background with nothing drawn on it.
CLOCK_REGION=400x80+0+25
TEXT_REGION=1280x90+0+390
BACKGROUND_REGION=1280x400+0+560

linux_reference() {
  local linux=$ROOT/build/bin/orvotron-snapshot
  if [ ! -x "$linux" ]; then
    say "no Linux build in build/: making one with scripts/setup.sh (log: $LOGS/linux-setup.log)"
    logged linux-setup scripts/setup.sh
  fi
  [ -x "$linux" ] || die "scripts/setup.sh made no build/bin/orvotron-snapshot"
  mkdir -p "$COMPARE"
  QT_QPA_PLATFORM=offscreen "$linux" --settings "$DASHBOARD_INI" --size ${SCREEN_W}x$SCREEN_H \
    --out "$COMPARE/linux.png" --wait 0 >"$LOGS/linux-snapshot.log" 2>&1 || die "the Linux snapshot failed"
}

# The mean absolute difference of two pictures in a region, 0 (same) to 1.
# compare exits with 1 when the pictures differ at all, which is no failure here.
region_mae() {
  { compare -metric MAE "$1[$3]" "$2[$3]" null: 2>&1 || true; } | sed -n 's/.*(\([0-9.e-]*\)).*/\1/p'
}

# Where a region has ink: the box (WxH+X+Y within the region) of what differs
# from the region's corner colour.
ink_box() {
  convert "$1[$2]" +repage -fuzz 12% -trim -format '%wx%h%X%Y' info: 2>/dev/null
}

below() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a != "" && a < b) }'; }

compare_snapshot() {
  wine_fonts
  linux_reference
  local win=$COMPARE/windows.png
  rm -f "$win"
  (cd "$BIN" && "$(wine_bin)" ./orvotron-snapshot.exe --settings "$DASHBOARD_INI" --size ${SCREEN_W}x$SCREEN_H \
    --out "$win" --wait 0) >"$LOGS/wine-snapshot.log" 2>&1 || true
  if [ ! -s "$win" ]; then
    fail "orvotron-snapshot.exe wrote no PNG (log: $LOGS/wine-snapshot.log)"
    return
  fi
  local background text clock
  background=$(region_mae "$COMPARE/linux.png" "$win" $BACKGROUND_REGION)
  text=$(region_mae "$COMPARE/linux.png" "$win" $TEXT_REGION)
  clock=$(ink_box "$win" $CLOCK_REGION)
  say "snapshot, Linux vs Windows: background MAE $background, text MAE $text;" \
    "text ink $(ink_box "$COMPARE/linux.png" $TEXT_REGION) vs $(ink_box "$win" $TEXT_REGION);" \
    "clock ink $(ink_box "$COMPARE/linux.png" $CLOCK_REGION) vs $clock (the time differs)"
  if below "$background" 0.01 && below "$text" 0.05 && [ -n "$clock" ] && [ "$clock" != "1x1+0+0" ]; then
    pass "orvotron-snapshot.exe draws the dashboard as on Linux (background MAE $background, text MAE $text)"
  else
    fail "orvotron-snapshot.exe differs from Linux (background MAE $background, text MAE $text, clock ink '$clock')"
  fi
}

grab_screen() { import -display "$DISPLAY" -window root "$1" 2>/dev/null; }

# Runs the .scr under Wine in the background; sets SCR_PID.
start_scr() {
  (cd "$BIN" && exec "$(wine_bin)" ./orvotron-screensaver.scr "$@") >>"$LOGS/wine-scr.log" 2>&1 &
  SCR_PID=$!
}

# wait_gone PID SECONDS: true once the process has ended within the time.
wait_gone() {
  local end=$(($(now_ms) + $2 * 1000))
  while kill -0 "$1" 2>/dev/null; do
    (($(now_ms) < end)) || return 1
    sleep 0.1
  done
  wait "$1" 2>/dev/null || true
}

stop_pid() { kill "$1" 2>/dev/null || true; wait "$1" 2>/dev/null || true; }

# The full-screen mode: the dashboard on the screen, a second /s gives way to
# the running one, a 10-pixel mouse move leaves it, an 11-pixel one ends it.
wine_fullscreen() {
  wine_fonts
  [ -f "$COMPARE/linux.png" ] || linux_reference
  rm -f "$BIN/orvotron-screensaver.ini"
  cp "$DASHBOARD_INI" "$BIN/orvotron-screensaver.ini"
  xdotool mousemove $((SCREEN_W / 2)) $((SCREEN_H / 2))
  local screen=$COMPARE/fullscreen.png start shown="" background text
  start=$(now_ms)
  start_scr /s
  local first=$SCR_PID
  while (($(now_ms) - start < 60000)) && kill -0 "$first" 2>/dev/null; do
    grab_screen "$screen"
    background=$(region_mae "$COMPARE/linux.png" "$screen" $BACKGROUND_REGION)
    if below "$background" 0.02; then
      shown=$(($(now_ms) - start))
      break
    fi
    sleep 0.1
  done
  if [ -z "$shown" ]; then
    fail "/s: no dashboard on the screen within 60 s (last grab: $screen)"
    stop_pid "$first"
    return
  fi
  FIRST_FRAME_MS=$shown
  sleep 1.5
  grab_screen "$screen"
  background=$(region_mae "$COMPARE/linux.png" "$screen" $BACKGROUND_REGION)
  text=$(region_mae "$COMPARE/linux.png" "$screen" $TEXT_REGION)
  pass "/s shows the dashboard full screen after $shown ms (background MAE $background, text MAE $text: $screen)"

  start_scr /s
  if wait_gone "$SCR_PID" 15 && kill -0 "$first" 2>/dev/null; then
    pass "/s: a second /s ends at once and the running one stays (named pipe link)"
  else
    fail "/s: a second /s did not give way to the running one"
    stop_pid "$SCR_PID"
  fi

  xdotool mousemove_relative -- 10 0
  sleep 2
  if kill -0 "$first" 2>/dev/null; then
    pass "/s: a 10-pixel mouse move leaves it running"
  else
    fail "/s: a 10-pixel mouse move ended it"
    return
  fi
  xdotool mousemove_relative -- 11 0
  if wait_gone "$first" 10; then
    pass "/s: an 11-pixel mouse move ends it"
  else
    fail "/s: still running 10 s after an 11-pixel mouse move"
    stop_pid "$first"
  fi
}

# Starts tests/windows' host window program; sets HOST_PID and HOST_HWND.
start_host() {
  local out=$LOGS/wine-host.out
  : >"$out"
  (cd "$PROJECT/bin" && exec "$(wine_bin)" ./orvo-win-host.exe "$@") >"$out" 2>&1 &
  HOST_PID=$!
  HOST_HWND=
  local end=$(($(now_ms) + 30000))
  while [ -z "$HOST_HWND" ] && (($(now_ms) < end)); do
    HOST_HWND=$(tr -d '\r' <"$out" | sed -n 's/^hwnd \([0-9]*\)$/\1/p')
    sleep 0.1
  done
  [ -n "$HOST_HWND" ] || die "orvo-win-host.exe gave no window handle: $(cat "$out")"
}

# The preview: drawn scaled into another program's window, ending with it;
# a handle that names no window ends it at once.
wine_preview() {
  wine_fonts
  [ -f "$COMPARE/linux.png" ] || linux_reference
  cp "$DASHBOARD_INI" "$BIN/orvotron-screensaver.ini"
  local x=100 y=100 w=320 h=256 preview=$COMPARE/preview.png expected=$COMPARE/linux-preview.png mae start
  convert "$COMPARE/linux.png" -resize "${w}x$h!" "$expected"
  start_host $x $y $w $h 12
  start_scr /p "$HOST_HWND"
  sleep 5
  grab_screen "$COMPARE/screen-preview.png"
  convert "$COMPARE/screen-preview.png" -crop "${w}x$h+$x+$y" +repage "$preview"
  mae=$(region_mae "$expected" "$preview" "${w}x$((h / 2))+0+$((h / 2))")
  if below "$mae" 0.03 && kill -0 "$SCR_PID" 2>/dev/null; then
    pass "/p <hwnd> draws the dashboard scaled into the window (lower half MAE $mae: $preview)"
  else
    fail "/p <hwnd>: the window does not show the dashboard (lower half MAE ${mae:-none}: $preview)"
  fi
  wait "$HOST_PID" 2>/dev/null || true
  if wait_gone "$SCR_PID" 5; then
    pass "/p ends when its window is destroyed"
  else
    fail "/p still runs 5 s after its window was destroyed"
    stop_pid "$SCR_PID"
  fi
  start=$(now_ms)
  start_scr /p 4242
  if wait_gone "$SCR_PID" 20; then
    pass "/p with a handle that is no window ends at once ($(($(now_ms) - start)) ms, Wine's start included)"
  else
    fail "/p with a handle that is no window still runs after 20 s"
    stop_pid "$SCR_PID"
  fi
}

# The configuration dialog: shown as a window owned by the given one, and
# Ok (Return) writes the settings file beside the .scr.
wine_config() {
  wine_fonts
  rm -f "$BIN/orvotron-screensaver.ini"
  start_host 0 0 200 150 40
  start_scr "/c:$HOST_HWND"
  local end=$(($(now_ms) + 30000)) owned=""
  while [ -z "$owned" ] && (($(now_ms) < end)); do
    owned=$(tr -d '\r' <"$LOGS/wine-host.out" | sed -n 's/^owned \(.*\)$/\1/p' | head -1)
    sleep 0.2
  done
  if [ -n "$owned" ]; then
    pass "/c:<hwnd> shows the dialog \"$owned\", owned by that window"
  else
    fail "/c:<hwnd>: no window owned by the host within 30 s"
  fi
  sleep 1
  grab_screen "$COMPARE/config.png"
  xdotool key Return
  if wait_gone "$SCR_PID" 15 && [ -s "$BIN/orvotron-screensaver.ini" ]; then
    pass "/c: Ok (Return) writes $(basename "$BIN")/orvotron-screensaver.ini beside the .scr and ends"
  else
    fail "/c: after Return: $(kill -0 "$SCR_PID" 2>/dev/null && echo still running || echo ended), $([ -s "$BIN/orvotron-screensaver.ini" ] && echo file written || echo no file)"
    stop_pid "$SCR_PID"
  fi
  stop_pid "$HOST_PID"
}

# A wineserver kept running: each program then starts as on a booted Windows.
# Started before any program, which would start a server of its own (a
# second -p then fails). One left by an earlier run is ended first: its
# own services keep it alive, so waiting for it would wait for ever.
start_wineserver() {
  wine_prefix
  wineserver -k 2>/dev/null || true
  wineserver -p 60
}

# Everything above under Wine on the virtual display, then a summary.
run_tests() {
  local start=$SECONDS
  start_wineserver
  wine_fonts
  wine_unit_tests
  compare_snapshot
  wine_fullscreen
  wine_preview
  wine_config
  summarise "$start"
}

# The full-screen checks of /s alone, ROUNDS times (default 1): a start that
# fails now and then shows here, in a few minutes.
fullscreen_checks() {
  local start=$SECONDS round
  start_wineserver
  for ((round = 1; round <= ${ROUNDS:-1}; round++)); do
    say "full-screen round $round"
    wine_fullscreen
  done
  wineserver -k 2>/dev/null || true # its services would keep it, and our output, open
  summarise "$start"
}

# The checks so far, one line each; fails the script when one failed.
summarise() {
  local failed=0 line
  echo "windows: --- summary (${WIN_DISPLAY}, $(($SECONDS - $1)) s) ---"
  for line in "${RESULTS[@]}"; do
    echo "  $line"
    [[ $line == FAIL* ]] && failed=$((failed + 1))
  done
  [ -n "${FIRST_FRAME_MS:-}" ] && echo "  first frame of /s under Wine: $FIRST_FRAME_MS ms from start to the dashboard on the screen"
  echo "windows: ${#RESULTS[@]} checks, $failed failed"
  ((failed == 0)) || die "$failed checks failed"
}

# --- packages ----------------------------------------------------------------

# The uninstaller's lines for what the installer puts in its folder: every
# file, then every folder, the deepest first (RMDir takes only empty ones).
# uninstall_list BIN OUT
uninstall_list() {
  local to_nsis='s|^\./||; s|/|\\|g'
  {
    (cd "$1" && find . -type f | sort) | sed -e "$to_nsis" -e 's|.*|  Delete "$INSTDIR\\&"|'
    (cd "$1" && find . -mindepth 1 -type d | sort -r) | sed -e "$to_nsis" -e 's|.*|  RMDir "$INSTDIR\\&"|'
  } >"$2"
}

# A zip of build-win/bin and an installer (NSIS) that puts it in a folder of
# the user's choice and points the screen-saver setting at the .scr.
package() {
  local version zip setup
  version=$(sed -n 's/^project(OrvotronScreensaver VERSION \([0-9.]*\).*/\1/p' "$ROOT/CMakeLists.txt")
  zip=$WIN/orvotron-screensaver-$version-win64.zip
  setup=$WIN/orvotron-screensaver-$version-win64-setup.exe
  [ -f "$BIN/orvotron-screensaver.scr" ] || die "no $BIN/orvotron-screensaver.scr: run the build_project step"
  rm -f "$BIN/orvotron-screensaver.ini" "$zip" "$setup"
  rm -rf "$WIN/zip"
  mkdir -p "$WIN/zip"
  cp -r "$BIN" "$WIN/zip/Orvotron Screensaver"
  (cd "$WIN/zip" && zip -q -r -9 "$zip" "Orvotron Screensaver")
  uninstall_list "$BIN" "$WIN/installed-files.nsh"
  logged makensis makensis -V2 -DVERSION="$version" -DBIN="$BIN" -DFILES="$WIN/installed-files.nsh" -DOUT="$setup" \
    "$ROOT/resources/windows/installer.nsi"
  say "orvotron-screensaver.scr $(size_of "$BIN/orvotron-screensaver.scr"), zip $(size_of "$zip"), installer $(size_of "$setup")"
}

# What the registry holds at a key's value, or nothing: reg_value KEY VALUE
reg_value() {
  { "$(wine_bin)" reg query "$1" /v "$2" 2>/dev/null || true; } | tr -d '\r' | sed -n 's/.*REG_[A-Z_]*[[:space:]]*//p'
}

reg_key_exists() { "$(wine_bin)" reg query "$1" >/dev/null 2>&1; }

UNINSTALL_KEY='Software\Microsoft\Windows\CurrentVersion\Uninstall\OrvotronScreensaver'
DESKTOP_KEY='HKCU\Control Panel\Desktop'

# The user's own programs folder in the Wine prefix (%LOCALAPPDATA%\Programs).
user_install_dir() {
  local local_app
  local_app=$("$(wine_bin)" cmd /c echo '%LOCALAPPDATA%' 2>/dev/null | tr -d '\r')
  echo "$("$(wine_bin)" winepath -u "$local_app" 2>/dev/null | tr -d '\r')/Programs/Orvotron Screensaver"
}

setup_exe() {
  local setup
  setup=$(ls "$WIN"/orvotron-screensaver-*-win64-setup.exe 2>/dev/null | head -1)
  [ -n "$setup" ] || die "no installer: run the package step"
  echo "$setup"
}

# Runs the installer silently; ends when it does.
install_silently() { logged wine-install "$(wine_bin)" "$(setup_exe)" /S; }

# The uninstaller copies itself away and runs from there, so that it can
# remove its own file: the folder is gone some moments after it returns.
uninstall_silently() {
  local dir=$1
  logged wine-uninstall "$(wine_bin)" "$dir/uninstall.exe" /S
  for _ in $(seq 300); do
    [ -e "$dir/uninstall.exe" ] || { wineserver -w; return 0; }
    sleep 0.2
  done
}

# The installer run silently under Wine, as the user it runs as (it asks
# for no elevation): files in the user's programs folder, the setting and
# the uninstall entry in the user's registry, nothing for all users.
wine_install() {
  wine_prefix
  local dir setting
  if grep -aq 'level="asInvoker"' "$(setup_exe)"; then
    pass "the installer asks for no administrator's rights (asInvoker)"
  else
    fail "the installer's manifest asks for elevation"
  fi
  install_silently
  dir=$(user_install_dir)
  setting=$(reg_value "$DESKTOP_KEY" SCRNSAVE.EXE)
  if [ -f "$dir/orvotron-screensaver.scr" ] && [ -f "$dir/platforms/qwindows.dll" ] && [ -n "$setting" ] &&
     reg_key_exists "HKCU\\$UNINSTALL_KEY"; then
    pass "the installer puts the .scr in the user's programs folder and the screen-saver setting names $setting"
  else
    fail "installer: .scr $([ -f "$dir/orvotron-screensaver.scr" ] && echo present || echo missing) in $dir, setting '${setting}'"
  fi
  if [ ! -e "$WINEPREFIX/drive_c/Program Files/Orvotron Screensaver" ] && ! reg_key_exists "HKLM\\$UNINSTALL_KEY"; then
    pass "the installer writes nothing for all users (Program Files, HKLM)"
  else
    fail "the installer wrote into Program Files or HKLM"
  fi
}

# Installed, then uninstalled silently: every file and folder gone, the
# setting and the uninstall entry gone. Installed again with a dashboard's
# settings beside the program: a silent uninstall keeps that file alone.
wine_uninstall() {
  wine_prefix
  local dir left setting
  dir=$(user_install_dir)
  [ -f "$dir/uninstall.exe" ] || install_silently
  uninstall_silently "$dir"
  left=$({ find "$dir" 2>/dev/null || true; } | head -5 | tr '\n' ' ')
  setting=$(reg_value "$DESKTOP_KEY" SCRNSAVE.EXE)
  if [ ! -e "$dir" ] && [ -z "$setting" ] && ! reg_key_exists "HKCU\\$UNINSTALL_KEY"; then
    pass "the uninstaller removes every file and folder, the screen-saver setting and its entry"
  else
    fail "uninstall left: ${left:-no files}; setting '${setting}'"
  fi
  install_silently
  printf '[Settings]\r\nServer=wallpanel\r\n' >"$dir/orvotron-screensaver.ini"
  uninstall_silently "$dir"
  left=$({ cd "$dir" 2>/dev/null && find . -mindepth 1; } | tr '\n' ' ' || true)
  if [ "$left" = "./orvotron-screensaver.ini " ] && grep -q wallpanel "$dir/orvotron-screensaver.ini"; then
    pass "a silent uninstall keeps the dashboard's settings and nothing else"
  else
    fail "uninstall with settings left: '${left}'"
  fi
  rm -rf "$dir"
}

# The installer installed and uninstalled under Wine, with a summary.
test_installer() {
  local start=$SECONDS
  RESULTS=()
  # The uninstall waits for the wineserver to end; one kept by run_tests
  # never would (its services keep it alive), so it is ended first.
  wineserver -k 2>/dev/null || true
  wine_install
  wine_uninstall
  summarise "$start"
}

ALL_STEPS=(install_packages check_tools fetch_qt_source build_qt build_libical hello build_project run_tests package test_installer)
CI_STEPS=(install_packages check_tools fetch_qt_source build_qt build_libical hello build_project run_tests package
  test_installer)

main() {
  local steps=("$@") step
  ((${#steps[@]})) || steps=("${ALL_STEPS[@]}")
  [ "${steps[*]}" != ci ] || steps=("${CI_STEPS[@]}")
  trap stop_display EXIT
  mkdir -p "$LOGS"
  for step in "${steps[@]}"; do
    declare -F "$step" >/dev/null || die "no step $step (steps: ${ALL_STEPS[*]})"
    [ "$step" = install_packages ] || use_qt_prefix
    "$step"
  done
}

main "$@"
