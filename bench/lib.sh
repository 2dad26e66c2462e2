# Helpers of the benchmark scripts (bench/run.sh, bench/writers.sh), sourced
# by them: the window and shape of the generated workloads, and the target
# lines. The sourcing script sets `scale` (and `bin`, the built programs).

# The window every workload ends in: 30 days up to the last one.
LAST=20240630
DAYS=30
FIRST=20240601

# n BASE MIN: BASE times the scale, at least MIN.
n() { awk -v b="$1" -v s="$scale" -v m="$2" 'BEGIN { v = int(b * s + 0.5); print (v < m ? m : v) }'; }

# iso YYYYMMDD: the date as YYYY-MM-DD.
iso() { echo "$1" | sed 's/\(....\)\(..\)\(..\)/\1-\2-\3/'; }

# gen_w1 DIR SEED [extra options]: W1's shape at the scale into DIR as CSV
# files, seqchk-gen's summary in DIR/summary.txt: the window above, 300
# workplaces, 3,000 order positions, 300 persons, about 1,000,000 bookings,
# 1% faults of every kind and 300 markers at scale 1.
gen_w1() {
  local dir=$1 seed=$2
  shift 2
  mkdir -p "$dir"
  "$bin/seqchk-gen" --csv "$dir" --seed "$seed" --last-day "$LAST" --days "$DAYS" \
    --workplaces "$(n 300 3)" --positions "$(n 3000 30)" --persons "$(n 300 10)" \
    --bookings "$(n 1000000 1000)" --faults 1 --markers "$(n 300 10)" "$@" >"$dir/summary.txt"
}

# le A B: 1 when A <= B, else 0.
le() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? 1 : 0) }'; }

# check LABEL OK FIGURE: one target line, PASS when OK is 1.
check() {
  local verdict=MISS
  if [ "$2" = 1 ]; then verdict=PASS; fi
  printf '  %-4s %-72s %s\n' "$verdict" "$1" "$3"
}
