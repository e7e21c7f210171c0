#!/usr/bin/env bash
# The demo dashboard at 3840x2160: drawn for 1920x1080 and scaled to the
# screen (DesignSize), against the same file without DesignSize (widgets
# pixel for pixel in the top-left quarter), and against a copy laid out for
# 4K by hand (places, sizes, font sizes and zoom doubled; the kinds whose
# fonts are fixed keep them). bench/idle_cost.sh for each, with
# orvotron-sim --demo feeding the values.
#   bench/design_size.sh [SECONDS]
set -euo pipefail
cd "$(dirname "$0")/.."
SECONDS_TO_RUN=${1:-60}
BIN=${ORVO_BIN:-build/bin}
WORK=$(mktemp -d)
PORT=37391
. bench/figures.sh
trap 'kill $SIM 2>/dev/null || true; rm -rf "$WORK"' EXIT
start_demo_sim $PORT
demo_settings $PORT > "$WORK/scaled.ini"
grep -v '^DesignSize=' "$WORK/scaled.ini" > "$WORK/unscaled.ini"
awk -F= '/^(Left|Top|Width|Height|Fontsize|Zoom|OffsetX)=/ {print $1 "=" $2 * 2; next} {print}' \
  "$WORK/unscaled.ini" > "$WORK/native.ini"
for kind in scaled unscaled native; do
  echo "== demo at 3840x2160, $kind"
  XVFB_SIZE=3840x2160 bench/idle_cost.sh "$SECONDS_TO_RUN" "$WORK/$kind.ini"
done
