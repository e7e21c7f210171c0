#!/usr/bin/env bash
# The demo dashboard with DesignSize values from sane to absurd, on a
# 1920x1080 and an 800x480 screen: how long its window takes to show, its
# peak memory and its CPU while idle, each beside the same dashboard without
# DesignSize (bench/idle_cost.sh per run, orvotron-sim --demo feeding values).
#   bench/design_size_range.sh [SECONDS] [SIZES...]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-20}
shift || true
SIZES=("$@")
((${#SIZES[@]})) || SIZES=(none 16x9 10x10 1x1 3841x1 16384x1 99x99 100x100 16384x16384)
BIN=${ORVO_BIN:-build/bin}
WORK=$(mktemp -d)
PORT=37392
. bench/figures.sh
trap 'kill $SIM 2>/dev/null || true; rm -rf "$WORK"' EXIT
start_demo_sim $PORT
demo_settings $PORT | sed '/^DesignSize=/d' > "$WORK/base.ini"

printf '%-10s %-12s %10s %10s %10s\n' screen DesignSize "shown ms" "peak MB" "idle CPU%"
for screen in 1920x1080 800x480; do
  for size in "${SIZES[@]}"; do
    if [ "$size" = none ]; then cp "$WORK/base.ini" "$WORK/run.ini"
    else sed "0,/^\[Settings\]/s//[Settings]\nDesignSize=$size/" "$WORK/base.ini" > "$WORK/run.ini"; fi
    out=$(XVFB_SIZE=$screen bench/idle_cost.sh "$SECONDS_TO_RUN" "$WORK/run.ini") || out=""
    shown=$(sed -n 's/^window on screen after: *\([0-9]*\) ms/\1/p' <<<"$out")
    peak=$(sed -n 's/^peak resident memory: *\([0-9]*\) MB/\1/p' <<<"$out")
    cpu=$(sed -n 's/^program CPU over .*: *\([0-9.]*\) %.*/\1/p' <<<"$out")
    printf '%-10s %-12s %10s %10s %10s\n' "$screen" "$size" "${shown:-failed}" "${peak:--}" "${cpu:--}"
  done
done
