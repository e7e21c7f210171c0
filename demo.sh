#!/usr/bin/env bash
# Sets everything up, starts the reference server with the demo values, and
# shows the screensaver full screen with the demo dashboard. Move the mouse or
# type a key to end it. In a Wayland session it shows there, in an X11 session
# there; without a display it runs the same under Xvfb, saves a screenshot and
# prints its path.
#   ORVO_BIN=DIR ./demo.sh   the programs built already in DIR, without the setup
set -euo pipefail
cd "$(dirname "$0")"
if [ -n "${ORVO_BIN:-}" ]; then
  BIN=$ORVO_BIN
else
  scripts/setup.sh
  BIN=build/bin
fi
INI="$BIN/orvotron-screensaver.ini"
if [ ! -f "$INI" ]; then
  sed "s#@DEMO@#$PWD/docs/demo#g" docs/demo/demo.ini > "$INI"
  echo "demo: settings written to $INI"
fi

"$BIN/orvotron-sim" --port 3773 --demo >/dev/null 2>&1 &
SIM=$!
trap 'kill $SIM 2>/dev/null || true' EXIT

# A Wayland session's socket: WAYLAND_DISPLAY names it in XDG_RUNTIME_DIR, or
# is a path of its own.
wayland_socket() {
  [ -n "${WAYLAND_DISPLAY:-}" ] || return 1
  case $WAYLAND_DISPLAY in
    /*) [ -S "$WAYLAND_DISPLAY" ] ;;
    *) [ -n "${XDG_RUNTIME_DIR:-}" ] && [ -S "$XDG_RUNTIME_DIR/$WAYLAND_DISPLAY" ] ;;
  esac
}

if wayland_socket; then
  QT_QPA_PLATFORM=wayland "$BIN/orvotron-screensaver" /S
  exit 0
fi

if [ -n "${DISPLAY:-}" ] && xdpyinfo >/dev/null 2>&1; then
  "$BIN/orvotron-screensaver" /S
  exit 0
fi

echo "demo: no display; running under Xvfb"
OUT=${DEMO_SCREENSHOT:-$PWD/build/demo-screenshot.png}
. scripts/xvfb.sh
start_xvfb 90 120
trap 'kill $SIM $XVFB 2>/dev/null || true' EXIT
"$BIN/orvotron-screensaver" /S &
SAVER=$!
sleep 4
import -window root "$OUT"
kill $SAVER 2>/dev/null || true
wait $SAVER 2>/dev/null || true
echo "demo: screenshot saved to $OUT"
