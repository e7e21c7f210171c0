# Shared by the benchmark scripts that compare programs run by run: sourced,
# not run. RESULTS maps a name to its runs, one line of numbers each.

# CPU time of a process's threads so far, in nanoseconds: the scheduler's
# own count, as clock ticks are too coarse for programs that wake once or
# twice a second.
cpu_ns() { cat "/proc/$1"/task/*/schedstat 2>/dev/null | awk '{s += $1} END {printf "%d\n", s}'; }

# The median of column $2 of the runs of $1.
median() {
  printf '%s' "${RESULTS[$1]}" | awk -v c="$2" 'NF {print $c}' | sort -g |
    awk '{v[NR] = $1} END {print (NR % 2) ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2}'
}

# $1 / $2 to two places; "-" when $2 is not positive.
ratio() { awk -v a="$1" -v b="$2" 'BEGIN {printf (b > 0 ? "%.2f" : "-"), a / b}'; }

# The table of medians of first frame, CPU, RSS and PSS of the names given.
print_medians() {
  printf '%-14s %14s %10s %8s %8s\n' "median" "first frame s" "CPU %" "RSS MB" "PSS MB"
  local name
  for name in "$@"; do
    printf '%-14s %14s %10s %8s %8s\n' "$name" "$(median "$name" 1)" "$(median "$name" 2)" \
      "$(median "$name" 3)" "$(median "$name" 4)"
  done
}

# The demo server on port $1 with its changing values, from $BIN; SIM is its pid.
start_demo_sim() {
  "$BIN/orvotron-sim" --demo --port "$1" >/dev/null 2>&1 &
  SIM=$!
}

# The demo dashboard's settings, pointed at the demo server on port $1.
demo_settings() { sed -e "s|@DEMO@|$PWD/docs/demo|" -e "s|^Port=.*|Port=$1|" docs/demo/demo.ini; }
