#!/usr/bin/env bash
# Benchmark of seqchk-report on a month at a large site: one generated month of
# bookings with many faults, checked once by the job (mode A over the month),
# then reported on with every output, on SQLite and on PostgreSQL. Its reading
# of the open pairs is set against what the engine needs at least to hand the
# same rows to its own client (the floor).
#
#   bench/report.sh [--engine sqlite|postgres|both] [--scale F] [--keep]
#
#   --engine  engines to measure (default both; PostgreSQL is a throwaway
#             server started by scripts/pg-test-server.sh and stopped on exit)
#   --scale   size factor (default 1: 300 workplaces, about 600,000 bookings,
#             50,000 findings and 5,000 pairs open; --scale 0.1 for a quick look)
#   --keep    keep the generated files, databases and outputs in
#             build-bench-report/bench
#
# What each figure means: bench/README.md, "The report on a month".
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

engine=both
scale=1
keep=0
bench_options bench-report 2,17 --engine=engine --scale=scale --keep:keep=1 -- "$@"
bench_engines bench-report

scripts/install-deps.sh
echo "bench-report: building the job, seqchk-gen, seqchk-ini and seqchk-report (Release) in build-bench-report/"
build_all() {
  cmake -S . -B build-bench-report -DCMAKE_BUILD_TYPE=Release -DSEQCHK_TESTS=OFF &&
    cmake --build build-bench-report -j 2 --target SeqChkRun seqchk-gen seqchk-ini seqchk-report
}
mkdir -p build-bench-report
bench_build bench-report "$top/build-bench-report/build.log" build_all
bin=$top/build-bench-report/bin

out=$top/build-bench-report/bench
rm -rf "$out"
mkdir -p "$out"
tmp=$(mktemp -d /tmp/seqchk-bench-report.XXXXXX)
pgdir=
cleanup() {
  pg_stop
  rm -rf "$tmp"
  [ "$keep" = 1 ] || rm -rf "$out"
}
trap cleanup EXIT

# ------------------------------------------------------------------ the month

# W1's site of bench/run.sh with fewer bookings and many more faults: 10% over
# 5011, 5012 and 5014 (2.5% each, set by --faults) and 0.85% of 5015, whose
# left-out P08 leaves a pair open at the end of the month; the other kinds
# close every pair they touch. At scale 1 about 50,000 error rows and 5,000
# pairs open.
gen_w1 "$out/month" 2024 --bookings "$(n 600000 1000)" --faults 10 --fault-5015 0.85
summary_count() { sed -n "s/^  $1 *\([0-9]*\).*/\1/p" "$out/month/summary.txt"; }
BOOKINGS=$(summary_count bookings)
FAULTS=$(summary_count faults)
FAULT_5015=$(sed -n 's/^  fault 5015 *\([0-9]*\).*/\1/p' "$out/month/summary.txt")
echo "bench-report: generated $BOOKINGS bookings from $FIRST to $LAST, $(n 300 3) workplaces," \
  "$FAULTS faults ($FAULT_5015 of them 5015, each a pair left open)"

# The report time: the end of the last day. The open pairs look back 31 days
# from it, the report's default, which covers the whole month.
NOW=${LAST}235959
NOW_TS="$(iso "$LAST") 23:59:59"
BACK_TS=$(date -u -d "$NOW_TS 31 days ago" '+%Y-%m-%d %H:%M:%S')
NEXT_DAY=$(date -u -d "$(iso "$LAST") 1 day" '+%Y-%m-%d')

# Whether this seqchk-report reports how long its reading of the open pairs
# took (--verbose); without it the ratio falls back to the whole report.
VERBOSE=0
case "$("$bin/seqchk-report" --help 2>&1)" in *--verbose*) VERBOSE=1 ;; esac

export SEQCHKRUN_KEY=bench PGOPTIONS='-c client_min_messages=warning'

# ------------------------------------------------------------------ measuring

ENG=
DB=

# client QUERY: in CLIENT, the engine's own client with QUERY on the current
# database, rows as text, no header.
client() {
  if [ "$ENG" = sqlite ]; then
    CLIENT=(sqlite3 -batch -noheader "$DB" "$1")
  else
    CLIENT=(psql -X -q -A -t -v ON_ERROR_STOP=1 -d "$PG_BASE/$DB" -c "$1")
  fi
}

sql() {
  client "$1"
  "${CLIENT[@]}"
}

# wall_rss DIR CMD...: CMD in DIR, its stdout to $tmp/out (or to STDOUT_TO)
# and stderr to $tmp/err; sets WALL (s) and RSS (KiB) from /usr/bin/time,
# and RC.
wall_rss() {
  local dir=$1
  shift
  RC=0
  (cd "$dir" && /usr/bin/time -f '%e %M' -o "$tmp/time" "$@" >"${STDOUT_TO:-$tmp/out}" 2>"$tmp/err") || RC=$?
  read -r WALL RSS < <(tail -n 1 "$tmp/time")
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }
mb() { awk -v b="$(stat -c %s "$1")" 'BEGIN { printf "%.2f", b / 1000000 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'; }

# The lookback of the open pairs as a plain select: every booking of the three
# scope kinds from the report time minus 31 days to the report time, the
# columns the report reads, in the engine's own order. KeyDat holds the day
# and KeyUhr the day and time of a booking on both engines.
FLOOR_SQL="SELECT KeyApl, KeyApk, KeyApp, KeyPnr, KeyDat, KeyUhr, KeySek, MelFcd, KeyBnr FROM Qvl560Mel
  WHERE ObjTyp IN ('M__', 'M_A', 'MPA')
    AND KeyDat >= '${BACK_TS:0:10} 00:00:00' AND KeyDat < '$NEXT_DAY 00:00:00'
    AND KeyUhr >= '$BACK_TS' AND KeyUhr <= '$NOW_TS'"

# floor_once: the select through the engine's client, output discarded;
# sets WALL.
floor_once() {
  client "$FLOOR_SQL"
  STDOUT_TO=/dev/null wall_rss "$tmp" "${CLIENT[@]}"
}

# report_once ARGS...: seqchk-report in the job's working directory; sets
# WALL, RSS and OPEN_N OPEN_S from its line on the read of the open pairs
# ("-" and the whole wall time without it).
report_once() {
  wall_rss "$WORK" "$bin/seqchk-report" "$@"
  [ "$RC" = 0 ] || { cat "$tmp/err" >&2; echo "bench-report: seqchk-report failed (exit $RC)" >&2; exit 1; }
  local line
  line=$(tr '\r' '\n' <"$tmp/err" |
    sed -n 's/^seqchk-report: open pairs: \([0-9,]*\) bookings read in \([0-9.]*\) s.*/\1 \2/p' | tr -d , | tail -n 1)
  OPEN_N=-
  OPEN_S=$WALL
  [ -z "$line" ] || read -r OPEN_N OPEN_S <<<"$line"
}

declare -A FIG

# bench_engine: the month on the current engine: load, the job's first run,
# the report with every output, the floor.
bench_engine() {
  local alias_ user=bench pass=unused e=$ENG
  if [ "$ENG" = sqlite ]; then
    DB=$out/month.db
    alias_=sqlite:../../../../../month.db  # from WORK up to $out
  else
    DB=month
    alias_=postgresql://$PG_HOSTPORT/$DB
    user=$PG_USER
    pass=$PG_PASS
  fi
  printf '\n== %s ==\n' "$ENG"
  load_db "$DB" "$out/month" "${PG_BASE:-}"
  install_job "$out/inst-$ENG" "$alias_" "$user" "$pass"

  wall_rss "$WORK" "$bin/SeqChkRun" A bench-report "$FIRST" - - - -
  [ "$RC" = 0 ] || { cat "$tmp/err" >&2; echo "bench-report: the job failed (exit $RC)" >&2; exit 1; }
  FIG[$e.job_s]=$WALL
  FIG[$e.findings]=$(sql "SELECT count(*) FROM Qvl554Err WHERE ErrFun = 'PRF'")
  echo "  the job, mode A from $FIRST: $WALL s, ${FIG[$e.findings]} error rows:" \
    "$(sql "SELECT ErrFnr || ' ' || count(*) FROM Qvl554Err WHERE ErrFun = 'PRF' GROUP BY ErrFnr ORDER BY ErrFnr" |
      paste -sd, | sed 's/,/, /g')"

  local page=$out/report-$ENG.html args=(--html "$out/report-$ENG.html" --json "$out/report-$ENG.json"
    --csv "$out/csv-$ENG" --from "$FIRST" --now "$NOW")
  [ "$VERBOSE" = 0 ] || args+=(--verbose)
  # The report and the floor take turns, three times each, so that a busy
  # moment of the shared machine falls on both; the medians count.
  local walls=() opens=() floors=() rss=0
  for _ in 1 2 3; do
    report_once "${args[@]}"
    walls+=("$WALL")
    opens+=("$OPEN_S")
    [ "$RSS" -le "$rss" ] || rss=$RSS
    cp "$tmp/out" "$tmp/report-out"
    floor_once
    floors+=("$WALL")
  done
  FIG[$e.report_s]=$(printf '%s\n' "${walls[@]}" | median)
  FIG[$e.report_mib]=$(mib "$rss")
  FIG[$e.page_mb]=$(mb "$page")
  FIG[$e.json_mb]=$(mb "$out/report-$ENG.json")
  sed 's/^/  /' "$tmp/report-out"
  # "N findings from DAY, T timelines, P pairs open (L for ten hours or more)"
  FIG[$e.rpt_findings]=$(sed -n 's/^seqchk-report: \([0-9]*\) findings.*/\1/p' "$tmp/report-out")
  FIG[$e.open]=$(sed -n 's/.* \([0-9]*\) pairs open.*/\1/p' "$tmp/report-out")
  FIG[$e.open_long]=$(sed -n 's/.*pairs open (\([0-9]*\) for ten hours.*/\1/p' "$tmp/report-out")
  FIG[$e.open_read]=$OPEN_N
  FIG[$e.open_s]=$(printf '%s\n' "${opens[@]}" | median)
  FIG[$e.open_what]="its reading of the open pairs"
  [ "$OPEN_N" != - ] || FIG[$e.open_what]="the whole report (no --verbose figure)"
  FIG[$e.floor_s]=$(printf '%s\n' "${floors[@]}" | median)
  FIG[$e.floor_rows]=$(sql "SELECT count(*) FROM (${FLOOR_SQL}) f")
  FIG[$e.ratio]=$(ratio "${FIG[$e.open_s]}" "${FIG[$e.floor_s]}")
  echo "  the floor, a plain select of the lookback ($BACK_TS .. $NOW_TS) through ${CLIENT[0]}, median of 3: ${FIG[$e.floor_s]} s, ${FIG[$e.floor_rows]} rows"
  echo "  ${FIG[$e.open_what]}, median of 3: ${FIG[$e.open_s]} s over ${FIG[$e.open_read]} bookings, ${FIG[$e.ratio]} x the floor"
}

ENGINES=()
case "$engine" in sqlite) ENGINES=(sqlite) ;; postgres) ENGINES=(postgres) ;; both) ENGINES=(sqlite postgres) ;; esac
for ENG in "${ENGINES[@]}"; do
  [ "$ENG" = sqlite ] || [ -n "$pgdir" ] || pg_start bench-report seqchk-bench-report-pg
  bench_engine
done

# ------------------------------------------------------------------ the page in a browser

PAGE_FIGS=
if [ ! -f bench/report-page.mjs ]; then
  PAGE_FIGS="skipped: bench/report-page.mjs is not there"
elif [ ! -f "$out/report-sqlite.html" ]; then
  PAGE_FIGS="skipped: no SQLite page (--engine postgres)"
elif ! node bench/report-page.mjs "$out/report-sqlite.html" >"$tmp/page" 2>&1; then
  PAGE_FIGS="failed: $(tail -n 3 "$tmp/page" | paste -sd' ')"
fi
if [ -z "$PAGE_FIGS" ]; then
  printf '\n== the SQLite page in headless Chromium (bench/report-page.mjs) ==\n'
  sed 's/^/  /' "$tmp/page"
else
  printf '\n== the SQLite page in headless Chromium: %s ==\n' "$PAGE_FIGS"
fi

# ------------------------------------------------------------------ figures

printf '\n== figures: %s bookings from %s, report time %s ==\n' "$BOOKINGS" "$FIRST" "$NOW"
row() { printf '  %-40s' "$1"; shift; printf ' %12s' "$@"; printf '\n'; }
row "" "${ENGINES[@]}"
fig() {
  local label=$1 key=$2 e vals=()
  for e in "${ENGINES[@]}"; do vals+=("${FIG[$e.$key]:--}"); done
  row "$label" "${vals[@]}"
}
fig "job, mode A over the month (s)" job_s
fig "error rows the job left" findings
fig "findings on the report" rpt_findings
fig "pairs open at the report time" open
fig "  of them ten hours and more" open_long
fig "report wall time, median of 3 (s)" report_s
fig "report peak memory, most of 3 (MiB)" report_mib
fig "page (MB)" page_mb
fig "JSON (MB)" json_mb
fig "open pairs: bookings read" open_read
fig "open pairs: read time, median of 3 (s)" open_s
fig "floor: rows of the lookback" floor_rows
fig "floor: plain select, median of 3 (s)" floor_s
fig "open pairs read / floor" ratio
[ "$VERBOSE" = 1 ] || echo "  (this seqchk-report has no --verbose: the read time is the whole report's)"

printf '\n== targets ==\n'
for e in "${ENGINES[@]}"; do
  check "$e: open pairs read <= 1.5 x the floor" "$(le "${FIG[$e.ratio]}" 1.5)" "${FIG[$e.ratio]}"
  check "$e: page under 8 MB" "$(le "${FIG[$e.page_mb]}" 7.99)" "${FIG[$e.page_mb]} MB"
done
