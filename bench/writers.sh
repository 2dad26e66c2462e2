#!/usr/bin/env bash
# Terminals beside the job: writer processes of our own (bench/writer.cpp,
# built against sqlite3 and libpq, not the job's runtime) keep booking,
# moving re-check markers and correcting bookings at a steady rate, first
# alone and then while the job runs mode A (a first run and a re-check). The
# script prints what the job did to the writers (failed statements, latency)
# and to their data (what they committed still there), and whether a second
# run over the final data gives what a run over a quiet copy of it gives.
#
#   bench/writers.sh [--engine sqlite|postgres|both] [--scale F] [--writers N] [--rate R]
#                    [--quiet S] [--seed N] [--keep]
#
#   --engine   engines to run (default both; PostgreSQL is a throwaway server
#              started by scripts/pg-test-server.sh and stopped on exit)
#   --scale    size of the installation as a share of W1 of bench/run.sh
#              (default 1: about 1,000,000 bookings; 0.05 for a quick look)
#   --writers  writer processes, the terminals (default 4)
#   --rate     operations a second of all writers together (default 200)
#   --quiet    seconds of the phase without the job (default 20)
#   --seed     seed of the bookings and of the writers' operations (default 2024)
#   --keep     keep the data, the logs and the dumps in build-bench/writers
#
# What each figure means: bench/README.md, "Terminals beside the job".
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

engine=both
scale=1
writers=4
rate=200
quiet=20
seed=2024
keep=0
bench_options writers 2,24 --engine=engine --scale=scale --writers=writers --rate=rate --quiet=quiet --seed=seed \
  --keep:keep=1 -- "$@"
bench_engines writers
[[ "$writers" =~ ^[1-9][0-9]?$ ]] || { echo "writers: --writers takes 1 to 99" >&2; exit 2; }
[[ "$rate" =~ ^[0-9]+(\.[0-9]+)?$ ]] && [ "$(awk -v r="$rate" 'BEGIN { print (r > 0) }')" = 1 ] ||
  { echo "writers: --rate takes operations a second, e.g. 200" >&2; exit 2; }
[[ "$quiet" =~ ^[0-9]+$ ]] && [ "$quiet" -gt 0 ] || { echo "writers: --quiet takes whole seconds" >&2; exit 2; }
[[ "$seed" =~ ^[0-9]+$ ]] || { echo "writers: --seed takes a number" >&2; exit 2; }

scripts/install-deps.sh

# ------------------------------------------------------------------ build

# The job and its tools as bench/run.sh builds them (Release, build-bench/),
# and the writer, which links the engines' client libraries directly.
echo "writers: building the job, seqchk-gen, seqchk-ini (Release) and the writer in build-bench/"
mkdir -p build-bench
buildlog=$top/build-bench/writers-build.log
build_all() {
  # shellcheck disable=SC2046  # pkg-config's flags are words
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release &&
    cmake --build build-bench --target SeqChkRun seqchk-gen seqchk-ini -j 2 &&
    g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 bench/writer.cpp \
      $(pkg-config --cflags --libs sqlite3 libpq) -o build-bench/bin/seqchk-writer
}
bench_build writers "$buildlog" build_all
bin=$top/build-bench/bin

out=$top/build-bench/writers
rm -rf "$out"
mkdir -p "$out"
pgdir=
WRITER_PIDS=()
cleanup() {
  stop_pids "${WRITER_PIDS[@]}"
  pg_stop
  [ "$keep" = 1 ] || rm -rf "$out"
}
trap cleanup EXIT

# ------------------------------------------------------------------ data

# The writers' shifts of the second phase start a week after those of the
# first, so that the two never meet in a scope (bench/writer.cpp).
SIM_START=(20240630220000 20240707220000)


# The writers' pool (bench/writer.cpp): the scopes of the last day, the
# generated markers, and the bookings a supervisor may correct (every faulty
# one and about one in a hundred of the others).
make_pool() {
  local p=$out/pool
  mkdir -p "$p"
  LC_ALL=C awk -F, -v d="$(iso "$LAST")" '
    { gsub(/"/, "") }
    substr($24, 1, 10) == d && !seen[$3 FS $5 FS $6 FS $7 FS $4]++ { print $3 "\t" $5 "\t" $6 "\t" $7 "\t" $4 }
  ' "$out/w1/Qvl560Mel.csv" >"$p/scopes.tsv"
  LC_ALL=C awk -F, '{ gsub(/"/, "") } $6 == 0 { print $2 "\t" $3 "\t" $4 "\t" $5 "\t" $8 }' \
    "$out/w1/Qvl563Mrk.csv" >"$p/markers.tsv"
  LC_ALL=C awk -F, '
    FILENAME == ARGV[1] { faulty[$1] = 1; next }
    { gsub(/"/, "") }
    ($1 in faulty) || $1 % 101 == 0 { print $1 "\t" $2 "\t" $5 "\t" $25 "\t" (($1 in faulty) ? 1 : 0) }
  ' "$out/w1/faults.csv" "$out/w1/Qvl560Mel.csv" >"$p/corr.tsv"
}

echo "writers: generating W1 at scale $scale (seed $seed, last day $LAST)"
# W1 of bench/run.sh; the list of injected faults tells the writers which
# bookings a supervisor would look at.
gen_w1 "$out/w1" "$seed" --faults-out "$out/w1/faults.csv"
sed 's/^/  /' "$out/w1/summary.txt" | sed -n '3,5p;10p'
make_pool
echo "  writers' pool: $(wc -l <"$out/pool/scopes.tsv") scopes of the last day," \
  "$(wc -l <"$out/pool/markers.tsv") markers, $(wc -l <"$out/pool/corr.tsv") bookings to correct"

# ------------------------------------------------------------------ engines

ENG=
PG_HOSTPORT=
PG_USER=

# q DB SQL: one statement; rows as text, fields separated by "|", no header.
q() {
  if [ "$ENG" = sqlite ]; then
    sqlite3 -batch -noheader -separator '|' "$out/$1.db" "$2"
  else
    psql -X -q -A -t -F '|' -v ON_ERROR_STOP=1 -d "postgresql://$PG_USER@$PG_HOSTPORT/$1" -c "$2"
  fi
}

# writer_db DB: how the writer names the database (PGPASSWORD holds the password).
writer_db() {
  if [ "$ENG" = sqlite ]; then echo "$out/$1.db"; else echo "postgresql://$PG_USER@$PG_HOSTPORT/$1"; fi
}

# load DB: a fresh database DB from W1's CSV files.
load() {
  if [ "$ENG" = sqlite ]; then
    load_db "$out/$1.db" "$out/w1" ""
  else
    load_db "$1" "$out/w1" "postgresql://$PG_USER@$PG_HOSTPORT"
  fi
}

# copy_db FROM TO: TO as FROM is now; no program may hold FROM open.
copy_db() {
  if [ "$ENG" = sqlite ]; then
    rm -f "$out/$2.db" "$out/$2.db-wal" "$out/$2.db-shm"
    sqlite3 "$out/$1.db" ".backup '$out/$2.db'"
  else
    psql -X -q -v ON_ERROR_STOP=1 -d "postgresql://$PG_USER@$PG_HOSTPORT/postgres" \
      -c "DROP DATABASE IF EXISTS $2" -c "CREATE DATABASE $2 TEMPLATE $1" >/dev/null
  fi
}

# make_install DB: the job's installation for DB (working directory four
# levels below ROOT, the login written with seqchk-ini); sets WORK.
make_install() {
  local alias_ user=bench pass=unused
  if [ "$ENG" = sqlite ]; then
    alias_=sqlite:../../../../../$1.db  # from WORK up to $out
  else
    alias_=postgresql://$PG_HOSTPORT/$1
    user=$PG_USER
    pass=$PGPASSWORD
  fi
  install_job "$out/inst-$ENG-$1" "$alias_" "$user" "$pass"
}

now_ns() { date +%s%N; }

# run_job DB P2 KEY: mode A from the first day on DB's installation. Sets
# JOB_START[KEY] (realtime ns), JOB_END[KEY], JOB_WALL[KEY] (s),
# JOB_WALKED[KEY] (NzpAan) and JOB_LOG[KEY] (the log's entries beyond the
# command line, as text; empty when there are none).
declare -A JOB_START JOB_END JOB_WALL JOB_WALKED JOB_LOG
run_job() {
  local db=$1 p2=$2 key=$3 work=$out/inst-$ENG-$1/run/a/b/c
  rm -f "$work/Msg/"*
  JOB_START[$key]=$(now_ns)
  # Standard error to a file: on a terminal the job would show its progress
  # between the figures.
  (cd "$work" && /usr/bin/time -f '%e' -o "$out/time" "$bin/SeqChkRun" A "$p2" "$FIRST" - - - - 2>"$out/job.err") ||
    true
  JOB_END[$key]=$(now_ns)
  JOB_WALL[$key]=$(tail -n 1 "$out/time")
  JOB_WALKED[$key]=$(q "$db" "SELECT NzpAan FROM Qvl591Nzp WHERE NzpAkz = 9")
  # The log's entries begin with the byte 0xFE; the first is the command line.
  JOB_LOG[$key]=$(LC_ALL=C awk 'BEGIN { RS = "\376" } NR > 2 { gsub(/\r/, ""); printf "%s", $0 }' \
    "$work/Msg/SeqChkRun.Txt" 2>/dev/null || true)
}

# read_bound: an upper bound, in ns, for how long after its start a run of
# the job has read its markers: the longest of three whole runs of mode A
# on an empty database of the engine (connect, the markers, the error rows,
# the statistics, the commit). A marker moved sooner than that after a run's
# start may have been read by that run; the check counts it apart.
read_bound() {
  local t0 max=0 d
  if [ "$ENG" = sqlite ]; then
    rm -f "$out/empty.db"*
    sqlite3 "$out/empty.db" <sql/sqlite/schema.sql >/dev/null
    sqlite3 -batch "$out/empty.db" -cmd '.mode csv' ".import $out/w1/Qvl591Nzp.csv Qvl591Nzp" >/dev/null
  else
    psql -X -q -v ON_ERROR_STOP=1 -d "postgresql://$PG_USER@$PG_HOSTPORT/postgres" \
      -c "DROP DATABASE IF EXISTS empty" -c "CREATE DATABASE empty" >/dev/null
    psql -X -q -v ON_ERROR_STOP=1 -d "postgresql://$PG_USER@$PG_HOSTPORT/empty" -f sql/postgres/schema.sql >/dev/null
    psql -X -q -v ON_ERROR_STOP=1 -d "postgresql://$PG_USER@$PG_HOSTPORT/empty" \
      -c "\\copy Qvl591Nzp from '$out/w1/Qvl591Nzp.csv' csv" >/dev/null
  fi
  make_install empty
  for _ in 1 2 3; do
    t0=$(now_ns)
    (cd "$WORK" && "$bin/SeqChkRun" A wr-empty "$FIRST" - - - - 2>/dev/null) || true
    d=$(($(now_ns) - t0))
    [ "$d" -gt "$max" ] && max=$d
  done
  echo "$max"
}

# ------------------------------------------------------------------ writers

# start_writers PHASE DB UNTIL-NS: the writers on DB, from a second from now
# (time to connect) until UNTIL-NS, or until stop_writers when it is 0.
start_writers() {
  local phase=$1 db=$2 until=$3 w start
  start=$(($(now_ns) + 1000000000))
  WRITER_PIDS=()
  for ((w = 0; w < writers; w++)); do
    "$bin/seqchk-writer" run --engine "$ENG" --db "$(writer_db "$db")" --pool "$out/pool" --out "$LOGS" \
      --writer "$w" --writers "$writers" --phase "$phase" --seed "$seed" --rate "$rate" \
      --start-ns "$start" --until-ns "$until" --sim-start "${SIM_START[$phase]}" \
      --window-first "$FIRST" --window-last "$LAST" 2>>"$LOGS/writers.err" &
    WRITER_PIDS+=($!)
  done
}

# wait_writers: waits for the writers to end; fails when one failed.
wait_writers() {
  local p rc=0
  for p in "${WRITER_PIDS[@]}"; do wait "$p" || rc=1; done
  WRITER_PIDS=()
  if [ "$rc" != 0 ]; then
    cat "$LOGS/writers.err" >&2
    echo "writers: a writer failed (above)" >&2
    exit 1
  fi
}

# stop_writers: asks the writers to end after the operation at hand.
stop_writers() {
  local p
  for p in "${WRITER_PIDS[@]}"; do kill -TERM "$p" 2>/dev/null || true; done
  wait_writers
}

# ops PHASE [FROM-NS TO-NS]: the phase's operation lines of all writers, or
# those that began between FROM-NS and TO-NS.
ops() {
  cat "$LOGS"/ops-"$1"-*.tsv | awk -F'\t' -v a="${2:-0}" -v b="${3:-0}" 'b == 0 || ($5 >= a && $5 <= b)'
}

# latency: from operation lines, "count failed median p99 max" (ms).
latency() {
  awk -F'\t' '{ print $6 } $7 == "fail" { f++ } END { print "F", f + 0 }' | sort -n -k1,1 |
    awk '$1 == "F" { f = $2; next } { v[++n] = $1 }
      function pick(p,   i) { i = int(p * n + 0.999999); if (i < 1) i = 1; return v[i] / 1000 }
      END { if (n == 0) { print 0, f, "-", "-", "-"; exit }
            printf "%d %d %.2f %.2f %.2f\n", n, f, pick(0.5), pick(0.99), v[n] / 1000 }'
}

# failures PHASE: the failed statements of the phase, counted by kind and error.
failures() {
  ops "$1" | awk -F'\t' '$7 == "fail" { print $4 ": " $8 }' | sort | uniq -c | sort -rn | head -n 5 |
    sed 's/^ */      /'
}

# ------------------------------------------------------------------ comparison

MEL_COLS="KeyBnr, KeyLfn, ObjTyp, KeyPnr, KeyApl, KeyApk, KeyApp, Sts00E, Sts00R, Sts00A, Sts00U, Sts00S,
  Sts006, Sts007, Sts008, Sts009, Sts010, Sts011, Sts012, Sts013, Sts014, Sts015, Sts016, KeyDat, KeyUhr,
  KeySek, KeyUbg, KeyAug, MelMsk, MelFcd, MelAwn, MelTrm, MelOff, MelFnr, MelGum, MelFam, MelMam, MelNam,
  MelMee, MelZt1, MelZt2, MelZt3, MelAec, MelTrc, MelKsb, MelKdt, MelKfc, MelKgm, MelKfm, MelKmm, MelKnm,
  KeyTnr, MelErf"  # every column but the change stamp MelDat
ERR_COLS="ErrBer, ErrFun, ErrEdt, ErrPnr, ErrApk, ErrApp, ErrApl, ErrBnr, ErrFnr, ErrPgm, ErrObj, ErrErf"
MRK_COLS="MrkKng, MrkApl, MrkApk, MrkApp, MrkPnr, MrkBnr, MrkMdt, MrkObj, MrkEsb, MrkDat"

# dump DB PREFIX: the bookings (by key), error rows and markers (sorted) of DB.
# Of KeyDat only its day: the job reads the date column as a date, and its
# write-back stores there the time it read from KeyUhr, so a booking a run
# marked and a correction later moved keeps an older time of day in KeyDat
# that nothing reads.
dump() {
  local day="date(KeyDat)"
  [ "$ENG" = sqlite ] || day="KeyDat::date"
  q "$1" "SELECT ${MEL_COLS/KeyDat,/$day,} FROM Qvl560Mel ORDER BY KeyBnr, KeyLfn" >"$2.mel"
  q "$1" "SELECT $ERR_COLS FROM Qvl554Err" | LC_ALL=C sort >"$2.err"
  q "$1" "SELECT $MRK_COLS FROM Qvl563Mrk" | LC_ALL=C sort >"$2.mrk"
}

# compare_mel A B: bookings of two dumps joined by key. Prints the number of
# rows that differ, then per column how many rows differ in it, then the
# first rows that differ.
compare_mel() {
  LC_ALL=C awk -F'|' -v cols="$(echo "$MEL_COLS" | tr -d ' \n')" -v other="$2" '
    BEGIN { nc = split(cols, name, ",") }
    function flush_other() { while (have && okey < key) { only_b++; show("only in the quiet copy: " oline); next_other() } }
    function next_other() { have = (getline oline < other) > 0; if (have) { split(oline, o, "|"); okey = o[1] * 1e6 + o[2] } }
    function show(s) { if (++shown <= 5) ex[shown] = "      " s }
    BEGIN { next_other() }
    { split($0, a, "|"); key = a[1] * 1e6 + a[2]
      flush_other()
      if (!have || okey > key) { only_a++; show("only in the final data: " $0); next }
      if ($0 != oline) {
        diff++; d = ""
        for (i = 1; i <= nc; i++) if (a[i] != o[i]) {
          per[name[i]]++
          d = d " " name[i] " " a[i] " / " o[i]
        }
        show("booking " a[1] "/" a[2] " (final / quiet):" d)
      }
      next_other() }
    END { key = 1e18; flush_other()
      printf "%d", diff + only_a + only_b
      printf " (%d differ, %d only in the final data, %d only in the quiet copy)", diff, only_a, only_b
      s = ""; for (c in per) s = s ", " c " " per[c]
      if (s != "") printf "; by column: %s", substr(s, 3)
      printf "\n"
      for (i = 1; i <= shown && i <= 5; i++) print ex[i] }
  ' "$1"
}

# compare_rows A B: rows of two sorted dumps that only one holds; prints the
# count and the first of them.
compare_rows() {
  local d
  d=$(LC_ALL=C comm -3 "$1" "$2" | sed 's/^\t/quiet copy: /; t; s/^/final data: /')
  if [ -z "$d" ]; then echo 0; return; fi
  echo "$(printf '%s\n' "$d" | wc -l) rows only on one side"
  printf '%s\n' "$d" | head -n 5 | sed 's/^/      /'
}

# ------------------------------------------------------------------ one engine

# show_job_log KEY WHAT: what the job's run KEY logged beyond its command
# line, if anything (and LOGGED of the engine then set).
show_job_log() {
  [ -n "${JOB_LOG[$1]}" ] || return 0
  LOGGED[$ENG]=1
  echo "  !! the job's log of $2 beyond its command line:"
  printf '%s\n' "${JOB_LOG[$1]}" | sed '/^$/d' | head -n 30 | sed 's/^/      /'
}

# Figures per engine for the targets.
declare -A FAIL_Q FAIL_J MED_Q MED_J P99_Q P99_J BAD_B BAD_C BAD_M DIFF LOGGED

bench_engine() {
  ENG=$1
  LOGS=$out/logs-$ENG
  mkdir -p "$LOGS"
  : >"$LOGS/writers.err"
  printf '\n== %s: %s bookings, %s writers at %s operations a second ==\n' "$ENG" \
    "$(sed -n 's/^  bookings *\([0-9]*\).*/\1/p' "$out/w1/summary.txt")" "$writers" "$rate"
  load w1
  # The quiet copy: the data as loaded, which no job will run against
  # while the writers write; their committed operations are replayed onto it.
  copy_db w1 quiet
  make_install w1
  make_install quiet
  local bound
  bound=$(read_bound)

  # Phase "quiet": the writers alone.
  start_writers 0 w1 $(($(now_ns) + 1000000000 + quiet * 1000000000))
  wait_writers

  # Phase "with the job": the writers, the job's first run and its re-check
  # right after it, and the writers for two more seconds.
  start_writers 1 w1 0
  sleep 3
  run_job w1 wr-A1 A1
  run_job w1 wr-A2 A2
  sleep 2
  stop_writers
  [ ! -s "$LOGS/writers.err" ] || sed 's/^/  /' "$LOGS/writers.err"

  local lq lj lw w
  read -r -a lq < <(ops 0 | latency)
  read -r -a lj < <(ops 1 "${JOB_START[A1]}" "${JOB_END[A2]}" | latency)
  read -r -a lw < <(ops 1 | latency)
  FAIL_Q[$ENG]=${lq[1]}
  FAIL_J[$ENG]=${lw[1]}
  MED_Q[$ENG]=${lq[2]}
  MED_J[$ENG]=${lj[2]}
  P99_Q[$ENG]=${lq[3]}
  P99_J[$ENG]=${lj[3]}
  printf '  %-44s %10s %7s %9s %9s %9s\n' "writers' operations" count failed "median ms" "p99 ms" "max ms"
  printf '  %-44s %10s %7s %9s %9s %9s\n' "quiet: the writers alone ($quiet s)" "${lq[@]}"
  printf '  %-44s %10s %7s %9s %9s %9s\n' "with the job: while it ran" "${lj[@]}"
  printf '  %-44s %10s %7s %9s %9s %9s\n' "with the job: the whole phase" "${lw[@]}"
  local ph
  for ph in 0 1; do
    if [ "$(ops "$ph" | awk -F'\t' '$7 == "fail"' | wc -l)" -gt 0 ]; then
      echo "    failed statements of the $([ "$ph" = 0 ] && echo quiet phase || echo phase with the job):"
      failures "$ph"
    fi
  done
  printf '  %-44s %10s %10s\n' "the job, mode A from $FIRST" "wall s" "walked"
  printf '  %-44s %10s %10s\n' "first run (writers writing)" "${JOB_WALL[A1]}" "${JOB_WALKED[A1]}" \
    "re-check right after it (writers writing)" "${JOB_WALL[A2]}" "${JOB_WALKED[A2]}"
  LOGGED[$ENG]=0
  show_job_log A1 "its first run"
  show_job_log A2 "its re-check"
  [ "${LOGGED[$ENG]}" = 1 ] || echo "  the job's log holds its command line and nothing more, both runs"

  # What the writers committed, against the data as the phase left it.
  local logs=() verdict
  for ph in 0 1; do
    for ((w = 0; w < writers; w++)); do logs+=("$LOGS/commits-$ph-$w.tsv"); done
  done
  echo "  what the writers committed, after the phase with the job:"
  verdict=$("$bin/seqchk-writer" verify --engine "$ENG" --db "$(writer_db w1)" \
    --run-start "${JOB_START[A1]}" --run-start "${JOB_START[A2]}" --read-within "$bound" "${logs[@]}")
  printf '%s\n' "$verdict" | grep -v '^RESULT ' | sed 's/^/    /'
  BAD_B[$ENG]=$(printf '%s\n' "$verdict" | sed -n 's/^RESULT.*bookings_bad=\([0-9]*\).*/\1/p')
  BAD_C[$ENG]=$(printf '%s\n' "$verdict" | sed -n 's/^RESULT.*corrections_bad=\([0-9]*\).*/\1/p')
  BAD_M[$ENG]=$(printf '%s\n' "$verdict" | sed -n 's/^RESULT.*markers_bad=\([0-9]*\).*/\1/p')

  # A second run over the final data against a run over the quiet copy with
  # the same operations replayed onto it.
  "$bin/seqchk-writer" replay --engine "$ENG" --db "$(writer_db quiet)" "${logs[@]}" | sed 's/^/  quiet copy: /'
  run_job w1 wr-A3 F
  run_job quiet wr-A3 Q
  printf '  %-44s %10s %10s\n' "second run over the final data" "${JOB_WALL[F]}" "${JOB_WALKED[F]}" \
    "run over the quiet copy" "${JOB_WALL[Q]}" "${JOB_WALKED[Q]}"
  show_job_log F "the second run"
  show_job_log Q "the run over the quiet copy"
  dump w1 "$out/final-$ENG"
  dump quiet "$out/quiet-$ENG"
  local dm de dk k
  dm=$(compare_mel "$out/final-$ENG.mel" "$out/quiet-$ENG.mel")
  de=$(compare_rows "$out/final-$ENG.err" "$out/quiet-$ENG.err")
  dk=$(compare_rows "$out/final-$ENG.mrk" "$out/quiet-$ENG.mrk")
  echo "  second run over the final data against the run over the quiet copy:"
  for k in "bookings ($(wc -l <"$out/final-$ENG.mel") / $(wc -l <"$out/quiet-$ENG.mel"))|$dm" \
    "error rows ($(wc -l <"$out/final-$ENG.err") / $(wc -l <"$out/quiet-$ENG.err"))|$de" \
    "markers ($(wc -l <"$out/final-$ENG.mrk") / $(wc -l <"$out/quiet-$ENG.mrk"))|$dk"; do
    local what=${k%%|*} body=${k#*|} first
    first=$(printf '%s\n' "$body" | head -n 1)
    if [ "${first%% *}" = 0 ]; then
      printf '    %-36s equal\n' "$what"
    else
      printf '    %-36s different: %s\n' "$what" "$first"
      printf '%s\n' "$body" | tail -n +2
    fi
  done
  # Error rows left from earlier runs at a time their booking no longer has:
  # the rows of bookings whose time a writer corrected.
  local stale
  stale=$(LC_ALL=C comm -23 "$out/final-$ENG.err" "$out/quiet-$ENG.err" | LC_ALL=C awk -F'|' '
    FILENAME == ARGV[1] { split($0, c, "\t"); if (c[1] == "C") corrected[c[6]] = 1; next }
    FILENAME == ARGV[2] { uhr[$1] = $25; next }
    { n++ } ($8 in corrected) && $3 != uhr[$8] { s++ }
    END { if (n) printf "%d of the %d rows only in the final data name a booking a writer corrected, at a time it no longer has", s, n }
  ' <(cat "${logs[@]}") "$out/final-$ENG.mel" -)
  [ -z "$stale" ] || echo "    $stale"
  DIFF[$ENG]=$(($(printf '%s\n' "$dm" | head -n 1 | cut -d' ' -f1) +
    $(printf '%s\n' "$de" | head -n 1 | cut -d' ' -f1) + $(printf '%s\n' "$dk" | head -n 1 | cut -d' ' -f1)))
}

export SEQCHKRUN_KEY=bench PGOPTIONS='-c client_min_messages=warning'
if [ "$engine" != postgres ]; then bench_engine sqlite; fi
if [ "$engine" != sqlite ]; then
  pg_start writers seqchk-writers-pg
  # The password travels in PGPASSWORD.
  export PGPASSWORD=$PG_PASS
  bench_engine postgres
fi

# ------------------------------------------------------------------ targets

# within A B F: 1 when A <= F x B (a quiet figure of 0 ms counts as 0.01 ms).
within() { awk -v a="$1" -v b="$2" -v f="$3" 'BEGIN { if (b < 0.01) b = 0.01; print (a <= f * b ? 1 : 0) }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b < 0.01) b = 0.01; printf "%.1f x", a / b }'; }

# "A small factor": the median may double, the p99 triple while the job runs.
MED_FACTOR=2
P99_FACTOR=3

printf '\n== targets ==\n'
for e in sqlite postgres; do
  [ -n "${FAIL_Q[$e]:-}" ] || continue
  check "$e: writers' failed statements, quiet phase: 0" "$(le "${FAIL_Q[$e]}" 0)" "${FAIL_Q[$e]}"
  check "$e: writers' failed statements, phase with the job: 0" "$(le "${FAIL_J[$e]}" 0)" "${FAIL_J[$e]}"
  check "$e: writers' median latency with the job <= $MED_FACTOR x quiet" \
    "$(within "${MED_J[$e]}" "${MED_Q[$e]}" "$MED_FACTOR")" \
    "$(ratio "${MED_J[$e]}" "${MED_Q[$e]}") (${MED_J[$e]} / ${MED_Q[$e]} ms)"
  check "$e: writers' p99 latency with the job <= $P99_FACTOR x quiet" \
    "$(within "${P99_J[$e]}" "${P99_Q[$e]}" "$P99_FACTOR")" \
    "$(ratio "${P99_J[$e]}" "${P99_Q[$e]}") (${P99_J[$e]} / ${P99_Q[$e]} ms)"
  check "$e: every booking a writer inserted is there as written" "$(le "${BAD_B[$e]}" 0)" "${BAD_B[$e]} not"
  check "$e: every corrected booking holds its last KeyUhr and MelAwn" "$(le "${BAD_C[$e]}" 0)" "${BAD_C[$e]} not"
  check "$e: every moved marker there with its last time, or served later" "$(le "${BAD_M[$e]}" 0)" "${BAD_M[$e]} not"
  check "$e: second run over the final data = run over the quiet copy" "$(le "${DIFF[$e]}" 0)" \
    "${DIFF[$e]} rows differ"
  check "$e: the job logged nothing beyond its command line" "$(le "${LOGGED[$e]}" 0)" ""
done
