#!/usr/bin/env bash
# Settings files of COUNT widgets of one kind each, at the kind's defaults (a
# clock shows seconds), and what each costs: the snapshot tool's time to load
# and draw the dashboard and its peak resident memory, and for the clocks the
# screensaver's own first readable frame on a 1920 x 1080 Xvfb and its peak
# memory after 10 s.
#   bench/many_widgets.sh [COUNT]      (default 10000)
# Uses the build in $ORVO_BIN (default build/bin); needs Xvfb and GNU time.
set -euo pipefail
cd "$(dirname "$0")/.."
COUNT=${1:-10000}
BIN=$(realpath "${ORVO_BIN:-build/bin}")
WORK=$(mktemp -d)
XVFB=""; PROG=""
trap 'kill $PROG $XVFB 2>/dev/null || true; rm -rf "$WORK"' EXIT
export XDG_RUNTIME_DIR=$WORK HOME=$WORK
chmod 700 "$WORK"

write_settings() { # KIND FILE
  {
    printf '[Settings]\nServer=127.0.0.1\nPort=1\n'
    for n in $(seq "$COUNT"); do
      printf '[Widget%02d]\nTyp=%s\nLeft=%d\nTop=%d\nShowSeconds=1\n' "$n" "$1" $((n % 1800)) $((n % 1000))
    done
  } > "$2"
}

printf '%-9s %10s %12s\n' "kind" "load+draw s" "peak RSS MB"
for kind in Clock Text LCD Image Polaroid Notiz Textbox RSS; do
  write_settings "$kind" "$WORK/$kind.ini"
  /usr/bin/time -f '%e %M' -o "$WORK/time" env QT_QPA_PLATFORM=offscreen \
    "$BIN/orvotron-snapshot" --settings "$WORK/$kind.ini" --size 1920x1080 --out "$WORK/$kind.png" >/dev/null 2>&1 || true
  read -r seconds kb < "$WORK/time"
  printf '%-9s %10s %12s\n' "$kind" "$seconds" "$((kb / 1024))"
done

# The clocks on a screen: seconds until the first one is readable.
Xvfb :281 -screen 0 1920x1080x24 -nolisten tcp >/dev/null 2>&1 &
XVFB=$!
export DISPLAY=:281
for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.05; done
cp "$BIN/orvotron-screensaver" "$WORK/"
cp "$WORK/Clock.ini" "$WORK/orvotron-screensaver.ini"
unset QT_QPA_PLATFORM
out=$("$BIN/first_frame" 0 0 1920 200 60 -- "$WORK/orvotron-screensaver" /S 2>/dev/null) || true
PROG=${out% *}
sleep 10
echo
echo "$COUNT clocks full screen: first frame ${out#* } s, peak RSS $(awk '/^VmHWM/ {print int($2 / 1024)}' "/proc/$PROG/status") MB"
