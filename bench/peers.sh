#!/usr/bin/env bash
# The screensaver beside its lightest peers, on the same dashboard: a dark
# gradient, a seconds clock, three texts and a 400 x 300 photo. Starts
# xclock -update 1 (the floor), conky (bench/peers/conky.conf, 16 MiB image
# cache) and orvotron-screensaver /S, each RUNS times interleaved, every run on
# a fresh 1920 x 1080 Xvfb, and prints for each program the median of:
#   first frame   seconds from launch until the clock is readable on the screen
#   CPU           percent of one core, program + X server, over SECONDS
#   RSS, PSS      resident and proportional memory at the end, MB
# and each figure of ours as a ratio to the same run's peer.
#   bench/peers.sh [RUNS] [SECONDS] [WxH]      (default 3 60 1920x1080)
# ORVO_OTHERS="NAME=BINDIR ..." adds other builds of the screensaver on the
# same dashboard, interleaved with the rest (an older commit, say), and
# DEMO_AT_HAND=1 the demo dashboard with orvotron-sim --demo serving it
# ("demo"): the time to its first frame with a server at hand.
# Installs what it needs (conky-std, x11-apps, Xvfb, ImageMagick) like
# scripts/setup.sh, and uses the build in $ORVO_BIN (default build/bin).
set -euo pipefail
cd "$(dirname "$0")/.."
. bench/figures.sh
RUNS=${1:-3}
SECONDS_TO_RUN=${2:-60}
SIZE=${3:-1920x1080}
BIN=$(realpath "${ORVO_BIN:-build/bin}")
[ -x "$BIN/first_frame" ] && [ -x "$BIN/orvotron-screensaver" ] || { echo "build first: scripts/setup.sh" >&2; exit 2; }

missing=()
for p in conky-std x11-apps xvfb x11-utils imagemagick fonts-dejavu-core; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if ((${#missing[@]})); then
  SUDO=""; [ "$(id -u)" -eq 0 ] || SUDO=sudo
  $SUDO env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

WORK=$(mktemp -d)
XVFB=""; PROG=""; SIM=""
trap 'kill $PROG $XVFB $SIM 2>/dev/null || true; rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR=$WORK HOME=$WORK
unset QT_QPA_PLATFORM

# The dashboard's files: the photo, the gradient conky draws as a picture
# (the screensaver draws its own), the settings of each program.
convert server/demo/photos/garden.jpg -resize '400x300!' "$WORK/photo.jpg"
convert -size "$SIZE" gradient:'#1D2941-#09101A' "$WORK/gradient.png"
cp "$BIN/orvotron-screensaver" "$WORK/"
sed "s#@WORK@#$WORK#g" bench/peers/dashboard.ini > "$WORK/orvotron-screensaver.ini"
sed "s#@WORK@#$WORK#g; s#@SIZE_W@#${SIZE%x*}#g; s#@SIZE_H@#${SIZE#*x}#g" bench/peers/conky.conf > "$WORK/conky.conf"

# The clock of every program stands in the top-left 600 x 200 pixels.
declare -A COMMAND=(
  [xclock]="xclock -update 1 -geometry 200x200+0+0"
  [conky]="conky -q -c $WORK/conky.conf"
  [orvotron]="$WORK/orvotron-screensaver /S"
)
PROGRAMS=(xclock conky orvotron)
for other in ${ORVO_OTHERS:-}; do
  name=${other%%=*}
  mkdir -p "$WORK/$name"
  cp "$(realpath "${other#*=}")/orvotron-screensaver" "$WORK/$name/"
  cp "$WORK/orvotron-screensaver.ini" "$WORK/$name/"
  COMMAND[$name]="$WORK/$name/orvotron-screensaver /S"
  PROGRAMS+=("$name")
done
SIM=""
if [ "${DEMO_AT_HAND:-0}" = 1 ]; then
  mkdir -p "$WORK/demo"
  cp "$BIN/orvotron-screensaver" "$WORK/demo/"
  "$BIN/orvotron-sim" --demo --port 37392 >/dev/null 2>&1 &
  SIM=$!
  sed -e "s|@DEMO@|$PWD/docs/demo|" -e "s|^Port=.*|Port=37392|" docs/demo/demo.ini > "$WORK/demo/orvotron-screensaver.ini"
  COMMAND[demo]="$WORK/demo/orvotron-screensaver /S"
  PROGRAMS+=(demo)
fi

start_display() {
  local n
  for n in $(seq 260 299); do [ -e "/tmp/.X$n-lock" ] || break; done
  Xvfb ":$n" -screen 0 "${SIZE}x24" -nolisten tcp >/dev/null 2>&1 &
  XVFB=$!
  export DISPLAY=":$n"
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && return 0; sleep 0.05; done
  echo "Xvfb did not start" >&2; exit 1
}

# One run of one program: prints "FIRST CPU RSS PSS".
run_one() {
  start_display
  local out pid first
  # shellcheck disable=SC2086
  out=$("$BIN/first_frame" 0 0 600 200 60 -- ${COMMAND[$1]} 2>/dev/null) || true
  pid=${out% *}; first=${out#* }
  PROG=$pid
  sleep 3 # start-up work is not running cost
  local s0 x0 s1 x1
  s0=$(cpu_ns "$pid"); x0=$(cpu_ns "$XVFB")
  sleep "$SECONDS_TO_RUN"
  s1=$(cpu_ns "$pid"); x1=$(cpu_ns "$XVFB")
  local rss pss
  rss=$(awk '/^VmRSS/ {print $2}' "/proc/$pid/status")
  pss=$(awk '/^Pss:/ {print $2}' "/proc/$pid/smaps_rollup")
  kill "$pid" "$XVFB" 2>/dev/null || true
  wait "$XVFB" 2>/dev/null || true
  PROG=""; XVFB=""
  awk -v f="$first" -v t=$((s1 - s0 + x1 - x0)) -v s="$SECONDS_TO_RUN" -v r="$rss" -v p="$pss" \
    'BEGIN {printf "%s %.3f %.1f %.1f\n", f, 100 * t / 1e9 / s, r / 1024, p / 1024}'
}

# A first run of each that is not counted: font caches and the like.
for prog in "${PROGRAMS[@]}"; do SECONDS_TO_RUN=1 run_one "$prog" >/dev/null; done

declare -A RESULTS
for run in $(seq "$RUNS"); do
  for prog in "${PROGRAMS[@]}"; do
    line=$(run_one "$prog")
    RESULTS[$prog]+="$line"$'\n'
    printf 'run %d %-9s first frame %6s s  CPU %6s %%  RSS %6s MB  PSS %6s MB\n' "$run" "$prog" $line
  done
done

echo
print_medians "${PROGRAMS[@]}"
echo
echo "orvotron / conky:  first frame $(ratio "$(median orvotron 1)" "$(median conky 1)")" \
  " RSS $(ratio "$(median orvotron 3)" "$(median conky 3)")  PSS $(ratio "$(median orvotron 4)" "$(median conky 4)")"
echo "orvotron / xclock: CPU $(ratio "$(median orvotron 2)" "$(median xclock 2)")"
for name in "${PROGRAMS[@]:3}"; do
  echo "$name / conky: first frame $(ratio "$(median "$name" 1)" "$(median conky 1)")"
done
