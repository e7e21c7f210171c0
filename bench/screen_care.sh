#!/usr/bin/env bash
# What screen care costs an idle screen: bench/idle_cost.sh on the demo
# dashboard (values from orvotron-sim --demo) with the pixel shift off, with
# it on (4 pixels), and in night hours at brightness 30, one after the other.
# Prints the median of ROUNDS runs of each (the cases take turns) of the
# program's, the X server's and both CPU figures, and each total against the
# first: a minute counts CPU time in 10 ms ticks, so single runs differ by a
# tick or two.
#   bench/screen_care.sh [SECONDS] [ROUNDS]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
ROUNDS=${2:-3}
BIN=${ORVO_BIN:-build/bin}
WORK=$(mktemp -d)
SIM=""
trap 'kill $SIM 2>/dev/null || true; rm -rf "$WORK"' EXIT

PORT=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
"$BIN/orvotron-sim" --port "$PORT" --demo >/dev/null 2>&1 &
SIM=$!

# The demo without screen care, then with the keys of each case in [Settings].
demo() {
  sed -e "s#@DEMO@#$PWD/docs/demo#g" -e "s#^Port=3773#Port=$PORT#" -e '/^PixelShift=/d' \
    -e "s#^\[Settings\]#[Settings]\n$1#" docs/demo/demo.ini > "$WORK/$2.ini"
}
NIGHT_FROM=$(date -d '-1 hour' +%H:%M)
NIGHT_TO=$(date -d "+$((SECONDS_TO_RUN / 60 + 2)) hours" +%H:%M)
demo "PixelShift=0" off
demo "PixelShift=4" shift
demo "NightFrom=$NIGHT_FROM\nNightTo=$NIGHT_TO\nNightBrightness=30" night

figure() { awk -v k="$1" 'index($0, k) == 1 {print $(NF - 4)}' "$2"; }
median() { sort -g | awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'; }
FIRST=1
for round in $(seq "$ROUNDS"); do
  for name in off shift night; do
    # The Xvfb of the run before ends after its script: a new one on its
    # number would fail to start.
    [ "$FIRST" = 1 ] || sleep 3
    FIRST=0
    bench/idle_cost.sh "$SECONDS_TO_RUN" "$WORK/$name.ini" > "$WORK/$name.$round.out"
    for k in program 'X server' together; do figure "$k" "$WORK/$name.$round.out" >> "$WORK/$name.$k"; done
  done
done

printf '%-22s %12s %12s %12s %10s\n' "median of $ROUNDS x ${SECONDS_TO_RUN} s" "program %" "X server %" "together %" "vs. off"
BASE=$(median < "$WORK/off.together")
for name in off shift night; do
  case $name in
    off) label="shift off" ;; shift) label="shift on (4 px)" ;; night) label="night at 30 %" ;;
  esac
  together=$(median < "$WORK/$name.together")
  printf '%-22s %12s %12s %12s %10s\n' "$label" "$(median < "$WORK/$name.program")" \
    "$(median < "$WORK/$name.X server")" "$together" \
    "$(awk -v a="$together" -v b="$BASE" 'BEGIN {printf (b > 0 ? "%.2f" : "-"), a / b}')"
done
