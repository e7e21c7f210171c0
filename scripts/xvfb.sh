# Sourced by the scripts that run the screensaver on a display of their own.
# start_xvfb FIRST LAST: starts a 1920x1080 Xvfb (XVFB_SIZE=3840x2160 for
# another size) on the first free display
# number from FIRST to LAST, sets XVFB to its pid, exports DISPLAY and waits
# until it answers.
start_xvfb() {
  local n
  for n in $(seq "$1" "$2"); do [ -e "/tmp/.X$n-lock" ] || break; done
  Xvfb ":$n" -screen 0 "${XVFB_SIZE:-1920x1080}x24" -nolisten tcp >/dev/null 2>&1 &
  XVFB=$!
  export DISPLAY=":$n"
  unset QT_QPA_PLATFORM
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "Xvfb did not start on :$n" >&2
  return 1
}
