#!/usr/bin/env bash
# Installs the Debian packages the project needs (only what is missing), then
# configures and builds into build/. Safe to run again: quiet when all is there.
#   BUILD_DIR   build folder (default: build)
#   BUILD_TYPE  CMake build type (default: RelWithDebInfo)
#   SANITIZE    "1" builds with AddressSanitizer and UndefinedBehaviorSanitizer
set -euo pipefail
cd "$(dirname "$0")/.."

PACKAGES=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev qt6-websockets-dev libqt6svg6
  libgtest-dev libgmock-dev libbenchmark-dev
  libx11-dev libxcb1-dev libxcb-shm0-dev libxcb-dpms0-dev
  xvfb xauth xfonts-base xdotool x11-utils x11-xserver-utils imagemagick
  xserver-xorg-core xserver-xorg-video-dummy
  fonts-dseg fonts-dancingscript fonts-liberation2 fonts-dejavu-core
  procps openssl python3 faketime
  xscreensaver xss-lock dbus-daemon python3-gi
  libmosquitto-dev mosquitto mosquitto-clients libical-dev
  qt6-wayland qt6-base-private-dev libwayland-dev wayland-protocols sway swayidle grim wtype
)

missing=()
for p in "${PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  echo "setup: installing ${missing[*]}"
  SUDO=""
  if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $SUDO apt-get update -qq
  $SUDO apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

BUILD_DIR=${BUILD_DIR:-build}
BUILD_TYPE=${BUILD_TYPE:-RelWithDebInfo}
SANITIZE=${SANITIZE:-0}
if [ ! -f "$BUILD_DIR/build.ninja" ]; then
  cmake -S . -B "$BUILD_DIR" -G Ninja -DCMAKE_BUILD_TYPE="$BUILD_TYPE" -DORVO_SANITIZE="$SANITIZE" >/dev/null
fi
cmake --build "$BUILD_DIR" -j"$(nproc)"
