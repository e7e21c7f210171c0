#!/usr/bin/env bash
# Runs the demo dashboard (clock with seconds, values pushed every few seconds,
# a photo changing every 12 s) on a 1920x1080 Xvfb for a while and prints the
# screensaver's memory every minute, to show it does not grow.
#   bench/soak.sh [MINUTES]
set -euo pipefail
cd "$(dirname "$0")/.."
MINUTES=${1:-10}
BIN=${ORVO_BIN:-build/bin}
WORK=$(mktemp -d)
SIM=""; XVFB=""; SAVER=""
trap 'kill $SAVER $SIM $XVFB 2>/dev/null || true; rm -rf "$WORK"' EXIT

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$BIN/orvotron-sim" --port "$PORT" --demo >/dev/null 2>&1 &
SIM=$!
cp "$BIN/orvotron-screensaver" "$WORK/"
sed -e "s#@DEMO@#$PWD/docs/demo#g" -e "s#^Port=3773#Port=$PORT#" docs/demo/demo.ini > "$WORK/orvotron-screensaver.ini"

. scripts/xvfb.sh
start_xvfb 260 300
export XDG_RUNTIME_DIR="$WORK"

"$WORK/orvotron-screensaver" /S &
SAVER=$!
sleep 5
echo "minute  RSS MB  PSS MB  CPU s"
for m in $(seq 0 "$MINUTES"); do
  rss=$(awk '/^VmRSS/ {printf "%.1f", $2 / 1024}' /proc/$SAVER/status)
  pss=$(awk '/^Pss:/ {printf "%.1f", $2 / 1024}' /proc/$SAVER/smaps_rollup)
  cpu=$(awk -v hz="$(getconf CLK_TCK)" '{printf "%.2f", ($14 + $15) / hz}' /proc/$SAVER/stat)
  printf "%6d  %6s  %6s  %5s\n" "$m" "$rss" "$pss" "$cpu"
  [ "$m" -lt "$MINUTES" ] && sleep 60
done
