#!/usr/bin/env bash
# CPU and memory of the running screensaver on a 1920x1080 Xvfb display.
#   bench/idle_cost.sh [SECONDS] [SETTINGS.ini]
# Without a settings file the screen has no widgets. Prints the program's CPU
# use (percent of one core), the X server's, both together, its resident and
# proportional memory, and how long the first frame took to reach the screen.
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
SETTINGS=${2:-}
BIN=${ORVO_BIN:-build/bin}
WORK=$(mktemp -d)
trap 'kill $SAVER $XVFB 2>/dev/null || true; rm -rf "$WORK"' EXIT
SAVER=""; XVFB=""

cp "$BIN/orvotron-screensaver" "$WORK/"
if [ -n "$SETTINGS" ]; then cp "$SETTINGS" "$WORK/orvotron-screensaver.ini"; else printf '[Settings]\nPort=1\n' > "$WORK/orvotron-screensaver.ini"; fi

. scripts/xvfb.sh
start_xvfb 210 250
export XDG_RUNTIME_DIR="$WORK"

# The scheduler's count in nanoseconds: a minute of an idle screen is a few
# 10 ms clock ticks, too coarse to tell two runs apart.
. bench/figures.sh

START_NS=$(date +%s%N)
"$WORK/orvotron-screensaver" /S &
SAVER=$!
until xdotool search --onlyvisible --name '^ScreenForm$' >/dev/null 2>&1; do
  kill -0 $SAVER 2>/dev/null || { echo "the screensaver ended before its window showed" >&2; exit 1; }
  sleep 0.01
done
FIRST_MS=$(( ($(date +%s%N) - START_NS) / 1000000 ))
sleep 3 # start-up work is not idle cost

S0=$(cpu_ns $SAVER); X0=$(cpu_ns $XVFB)
sleep "$SECONDS_TO_RUN"
S1=$(cpu_ns $SAVER); X1=$(cpu_ns $XVFB)

RSS_KB=$(awk '/^VmRSS/ {print $2}' /proc/$SAVER/status)
HWM_KB=$(awk '/^VmHWM/ {print $2}' /proc/$SAVER/status)
PSS_KB=$(awk '/^Pss:/ {print $2}' /proc/$SAVER/smaps_rollup)
pct() { awk -v t="$1" -v s="$SECONDS_TO_RUN" 'BEGIN {printf "%.3f", 100 * t / 1e9 / s}'; }
echo "window on screen after:     ${FIRST_MS} ms"
echo "program CPU over ${SECONDS_TO_RUN} s:      $(pct $((S1 - S0))) % of one core"
echo "X server CPU over ${SECONDS_TO_RUN} s:     $(pct $((X1 - X0))) % of one core"
echo "together:                   $(pct $((S1 - S0 + X1 - X0))) % of one core"
echo "resident memory (RSS):      $((RSS_KB / 1024)) MB"
echo "proportional memory (PSS):  $((PSS_KB / 1024)) MB"
echo "peak resident memory:       $((HWM_KB / 1024)) MB"
