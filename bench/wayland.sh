#!/usr/bin/env bash
# The screensaver on Wayland beside itself on X11, on the dashboard of
# bench/peers.sh (gradient, seconds clock, three texts, a photo): each run
# starts a fresh 1920 x 1080 Xvfb or a fresh headless sway (pixman renderer,
# as the Wayland tests run it) and prints the median over RUNS of:
#   first frame   seconds from launch until the clock is readable on the screen
#                 (X11: read from the root window every 2 ms; Wayland: grim)
#   CPU           percent of one core, program + X server or + compositor,
#                 over SECONDS (and each of the two apart)
#   RSS, PSS      resident and proportional memory at the end, MB
# and the Wayland figures as ratios to the X11 ones. Beside the screensaver
# each display server runs the floor (bench/floor_clock.cpp: a full-screen Qt
# raster window repainting a small clock once a second, the least a Qt
# program with a seconds clock costs there), and sway runs once with no
# client at all: what is left above the floor and above sway alone is ours.
#   bench/wayland.sh [RUNS] [SECONDS]      (default 3 60)
# sway refuses to run as root: as root, sway and the program run as nobody.
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/figures.sh
RUNS=${1:-3}
SECONDS_TO_RUN=${2:-60}
BIN=$(realpath "${ORVO_BIN:-build/bin}")
[ -x "$BIN/first_frame" ] && [ -x "$BIN/floor_clock" ] && [ -x "$BIN/orvotron-screensaver" ] || { echo "build first: scripts/setup.sh" >&2; exit 2; }

WORK=$(mktemp -d)
chmod 755 "$WORK"
DISPLAY_PID=""; PROG=""
trap 'kill $PROG $DISPLAY_PID 2>/dev/null || true; rm -rf "$WORK"' EXIT
unset QT_QPA_PLATFORM WAYLAND_DISPLAY DISPLAY

convert server/demo/photos/garden.jpg -resize '400x300!' "$WORK/photo.jpg"
cp "$BIN/orvotron-screensaver" "$BIN/first_frame" "$BIN/floor_clock" "$WORK/"
sed "s#@WORK@#$WORK#g" bench/peers/dashboard.ini > "$WORK/orvotron-screensaver.ini"
mkdir -p "$WORK/run" "$WORK/home"
chmod 700 "$WORK/run"
AS=()
if [ "$(id -u)" -eq 0 ]; then
  chown -R nobody:nogroup "$WORK"
  AS=(setpriv --reuid=nobody --regid=nogroup --clear-groups)
fi
printf 'output HEADLESS-1 resolution 1920x1080 position 0 0\n' > "$WORK/sway.cfg"
USER_ENV=(env -i HOME="$WORK/home" XDG_RUNTIME_DIR="$WORK/run" PATH=/usr/local/bin:/usr/bin:/bin)


start_x11() {
  local n
  for n in $(seq 260 299); do [ -e "/tmp/.X$n-lock" ] || break; done
  Xvfb ":$n" -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
  DISPLAY_PID=$!
  CLIENT_ENV=("${USER_ENV[@]}" DISPLAY=":$n")
  for _ in $(seq 100); do DISPLAY=":$n" xdpyinfo >/dev/null 2>&1 && { sleep 0.5; return 0; }; sleep 0.05; done
  echo "Xvfb did not start" >&2; exit 1
}

start_wayland() {
  rm -rf "$WORK/run/"*
  "${AS[@]}" "${USER_ENV[@]}" WLR_BACKENDS=headless WLR_RENDERER=pixman WLR_LIBINPUT_NO_DEVICES=1 \
    sway -c "$WORK/sway.cfg" >/dev/null 2>&1 &
  DISPLAY_PID=$!
  for _ in $(seq 200); do
    local socket ipc
    socket=$(ls "$WORK/run" 2>/dev/null | grep -m1 '^wayland-[0-9]*$' || true)
    ipc=$(ls "$WORK/run" 2>/dev/null | grep -m1 '^sway-ipc' || true)
    # Ready once it answers with its output configured, as a desktop would
    # be long before a screensaver starts.
    if [ -n "$socket" ] && [ -n "$ipc" ] &&
      "${AS[@]}" "${USER_ENV[@]}" SWAYSOCK="$WORK/run/$ipc" swaymsg -t get_outputs 2>/dev/null | grep -q HEADLESS-1; then
      CLIENT_ENV=("${USER_ENV[@]}" WAYLAND_DISPLAY="$socket" XDG_SESSION_TYPE=wayland)
      sleep 0.5
      return 0
    fi
    sleep 0.05
  done
  echo "sway did not start" >&2; exit 1
}

# The screensaver started through first_frame: its pid and its first
# frame's time. The process setpriv and env start is replaced by the program
# (exec), so the pid that first_frame prints is the program's.
start_saver() {
  local grim="" out
  [ "$1" = wayland ] && grim=--grim
  out=$("${AS[@]}" "${CLIENT_ENV[@]}" "$WORK/first_frame" $grim 0 0 600 200 60 -- \
    "$WORK/orvotron-screensaver" /S 2>/dev/null) || true
  echo "$out"
}

start_floor() {
  "${AS[@]}" "${CLIENT_ENV[@]}" "$WORK/floor_clock" >/dev/null 2>&1 &
  echo "$! -"
}

# One run of client $2 (saver, floor or none) on display server $1: prints
# "FIRST CPU RSS PSS PROGRAM-CPU SERVER-CPU" ("-" where there is no client).
run_one() {
  "start_$1"
  local pid="" first="-" out
  if [ "$2" != none ]; then
    out=$("start_$2" "$1")
    pid=${out% *}; first=${out#* }
    PROG=$pid
  fi
  sleep 3 # start-up work is not running cost
  local s0=0 d0 s1=0 d1
  [ -n "$pid" ] && s0=$(cpu_ns "$pid")
  d0=$(cpu_ns "$DISPLAY_PID")
  sleep "$SECONDS_TO_RUN"
  [ -n "$pid" ] && s1=$(cpu_ns "$pid")
  d1=$(cpu_ns "$DISPLAY_PID")
  local rss=0 pss=0
  if [ -n "$pid" ]; then
    rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
    pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")
    kill "$pid" 2>/dev/null || true
  fi
  kill "$DISPLAY_PID" 2>/dev/null || true
  wait "$DISPLAY_PID" 2>/dev/null || true
  PROG=""; DISPLAY_PID=""
  awk -v f="$first" -v t=$((s1 - s0 + d1 - d0)) -v s="$SECONDS_TO_RUN" -v r="$rss" -v p="$pss" \
    -v own=$((s1 - s0)) -v server=$((d1 - d0)) \
    'BEGIN {printf "%s %.3f %.1f %.1f %.3f %.3f\n", f, 100 * t / 1e9 / s, r / 1024, p / 1024,
            100 * own / 1e9 / s, 100 * server / 1e9 / s}'
}

# Name: display server and client.
RUNS_OF=(x11:saver x11:floor wayland:saver wayland:floor wayland:none)
name_of() { local server=${1%:*} client=${1#*:}; [ "$client" = saver ] && echo "$server" || echo "$server-$client"; }
for what in x11:saver wayland:saver; do SECONDS_TO_RUN=1 run_one "${what%:*}" "${what#*:}" >/dev/null; done

declare -A RESULTS
NAMES=()
for what in "${RUNS_OF[@]}"; do NAMES+=("$(name_of "$what")"); done
for run in $(seq "$RUNS"); do
  for what in "${RUNS_OF[@]}"; do
    name=$(name_of "$what")
    line=$(run_one "${what%:*}" "${what#*:}")
    RESULTS[$name]+="$line"$'\n'
    printf 'run %d %-14s first frame %6s s  CPU %6s %%  RSS %6s MB  PSS %6s MB  (CPU program %s %%, server %s %%)\n' \
      "$run" "$name" $line
  done
done

echo
print_medians "${NAMES[@]}"
for name in "${NAMES[@]}"; do
  echo "$name CPU: program $(median "$name" 5) %, display server $(median "$name" 6) %"
done
echo
echo "wayland / x11: first frame $(ratio "$(median wayland 1)" "$(median x11 1)") (target 1.2)" \
  " program CPU $(ratio "$(median wayland 5)" "$(median x11 5)") (target 1.5)" \
  " RSS $(ratio "$(median wayland 3)" "$(median x11 3)") (target 1.1)  PSS $(ratio "$(median wayland 4)" "$(median x11 4)")"
echo "program CPU / the floor's: x11 $(ratio "$(median x11 5)" "$(median x11-floor 5)")" \
  " wayland $(ratio "$(median wayland 5)" "$(median wayland-floor 5)") (target 1)"
echo "sway with the program / sway alone: $(ratio "$(median wayland 6)" "$(median wayland-none 6)") (target 1.1);" \
  " with the floor / alone: $(ratio "$(median wayland-floor 6)" "$(median wayland-none 6)")"
