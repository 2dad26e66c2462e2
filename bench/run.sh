#!/usr/bin/env bash
# Benchmark of SeqChkRun against what each engine needs at least to hand the
# same bookings to a client (the floor), with public tools only: the job,
# seqchk-gen, seqchk-ini, the sqlite3 shell, psql and /usr/bin/time.
#
#   bench/run.sh [--engine sqlite|postgres|both] [--scale F] [--history F] [--w2] [--keep]
#
#   --engine   engines to measure (default both; PostgreSQL is a throwaway
#              server started by scripts/pg-test-server.sh and stopped on exit)
#   --scale    size factor of every workload (default 1: W1 about 1,000,000
#              bookings; --scale 0.1 for a quick look)
#   --history  share of the two years of history that W3 holds (default 0.1:
#              73 days before W1's 30 days; 1 for the full two years)
#   --w2       also W2, ten times W1, on SQLite (slow: it loads ~3.4 GB of CSV)
#   --keep     keep the generated files and databases in build-bench/bench
#
# What each figure means: bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

engine=both
scale=1
history=0.1
w2=0
keep=0
while [ $# -gt 0 ]; do
  case "$1" in
    --engine) engine=${2:?}; shift 2 ;;
    --scale) scale=${2:?}; shift 2 ;;
    --history) history=${2:?}; shift 2 ;;
    --w2) w2=1; shift ;;
    --keep) keep=1; shift ;;
    -h|--help) sed -n '2,17p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done
case "$engine" in sqlite|postgres|both) ;; *) echo "bench: --engine sqlite|postgres|both" >&2; exit 2 ;; esac

scripts/install-deps.sh

echo "bench: building SeqChkRun, seqchk-gen and seqchk-ini (Release) in build-bench/"
cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build-bench --target SeqChkRun seqchk-gen seqchk-ini -j "$(nproc 2>/dev/null || echo 2)" >/dev/null
bin=$top/build-bench/bin

out=$top/build-bench/bench
rm -rf "$out"
mkdir -p "$out"
tmp=$(mktemp -d)
pgdir=
cleanup() {
  if [ -n "$pgdir" ]; then
    scripts/pg-test-server.sh stop "$pgdir" >/dev/null 2>&1 || true
    rm -rf "$pgdir"
  fi
  rm -rf "$tmp"
  [ "$keep" = 1 ] || rm -rf "$out"
}
trap cleanup EXIT

# ------------------------------------------------------------------ sizes

# n BASE MIN: BASE times the scale, at least MIN.
n() { awk -v b="$1" -v s="$scale" -v m="$2" 'BEGIN { v = int(b * s + 0.5); print (v < m ? m : v) }'; }
LAST=20240630
DAYS=30
FIRST=20240601
HIST_DAYS=$(awk -v h="$history" 'BEGIN { v = int(730 * h + 0.5); print (v < 1 ? 1 : v) }')
SEED=2024

# gen DIR FACTOR [extra options]: one workload, FACTOR times the W1 shape.
gen() {
  local dir=$1 f=$2
  shift 2
  mkdir -p "$dir"
  local s
  s=$(awk -v a="$scale" -v b="$f" 'BEGIN { print a * b }')
  local saved=$scale
  scale=$s
  "$bin/seqchk-gen" --csv "$dir" --seed "$SEED" --last-day "$LAST" --days "$DAYS" \
    --workplaces "$(n 300 3)" --positions "$(n 3000 30)" --persons "$(n 300 10)" \
    --bookings "$(n 1000000 1000)" --faults 1 --markers "$(n 300 10)" "$@" >"$dir/summary.txt"
  scale=$saved
}

# The last day alone, cut out of W3's files: the same bookings, markers and
# statistics row as W3 holds for that day.
cut_last_day() {
  local from=$1 to=$2 day
  day=$(echo "$LAST" | sed 's/\(....\)\(..\)\(..\)/\1-\2-\3/')
  mkdir -p "$to"
  awk -F, -v d="$day" 'substr($24, 1, 10) >= d' "$from/Qvl560Mel.csv" >"$to/Qvl560Mel.csv"
  cp "$from/Qvl563Mrk.csv" "$from/Qvl591Nzp.csv" "$to/"
}

summary_count() { sed -n "s/^  $2 *\([0-9]*\).*/\1/p" "$1/summary.txt"; }

# ------------------------------------------------------------------ timing

# timed DIR CMD...: runs CMD in DIR; sets T_WALL (s) and T_RSS (KiB).
timed() {
  local dir=$1
  shift
  (cd "$dir" && /usr/bin/time -f '%e %M' -o "$tmp/time" "$@") || true
  read -r T_WALL T_RSS < <(tail -n 1 "$tmp/time")
}

# ------------------------------------------------------------------ engines

ENG=
DB=
PG_BASE=
PG_HOSTPORT=
PG_USER=
PG_PASS=

# q SQL: one statement on the current database; rows as text, no header.
q() {
  if [ "$ENG" = sqlite ]; then
    sqlite3 -batch -noheader "$DB" "$1"
  else
    psql -X -q -A -t -v ON_ERROR_STOP=1 -d "$PG_BASE/$DB" -c "$1"
  fi
}

# timed_query SQL OUTFILE: the query to the engine's own client, timed.
timed_query() {
  if [ "$ENG" = sqlite ]; then
    timed "$tmp" sh -c 'exec sqlite3 -batch -noheader "$1" "$2" > "$3"' sh "$DB" "$1" "$2"
  else
    timed "$tmp" sh -c 'exec psql -X -q -A -t -v ON_ERROR_STOP=1 -d "$1" -c "$2" > "$3"' sh \
      "$PG_BASE/$DB" "$1" "$2"
  fi
}

# load NAME DIR: a fresh database NAME from the CSV files in DIR.
load() {
  local name=$1 dir=$2 t
  if [ "$ENG" = sqlite ]; then
    DB=$out/$name.db
    rm -f "$DB" "$DB-wal" "$DB-shm"
    sqlite3 "$DB" <sql/sqlite/schema.sql >/dev/null
    for t in Qvl560Mel Qvl563Mrk Qvl591Nzp; do
      sqlite3 -batch "$DB" -cmd '.mode csv' "BEGIN" ".import $dir/$t.csv $t" "COMMIT" >/dev/null
    done
  else
    PGOPTIONS='-c client_min_messages=warning' psql -X -q -v ON_ERROR_STOP=1 -d "$PG_BASE/postgres" \
      -c "DROP DATABASE IF EXISTS $name" \
      -c "CREATE DATABASE $name" >/dev/null
    DB=$name
    psql -X -q -v ON_ERROR_STOP=1 -d "$PG_BASE/$DB" -f sql/postgres/schema.sql >/dev/null
    for t in Qvl560Mel Qvl563Mrk Qvl591Nzp; do
      psql -X -q -v ON_ERROR_STOP=1 -d "$PG_BASE/$DB" -c "\\copy $t from '$dir/$t.csv' csv" >/dev/null
    done
    psql -X -q -v ON_ERROR_STOP=1 -d "$PG_BASE/$DB" -c "ANALYZE" >/dev/null
  fi
}

# reload_markers DIR: the markers of DIR again (the checks delete those they serve).
reload_markers() {
  q "DELETE FROM Qvl563Mrk" >/dev/null
  if [ "$ENG" = sqlite ]; then
    sqlite3 -batch "$DB" -cmd '.mode csv' ".import $1/Qvl563Mrk.csv Qvl563Mrk" >/dev/null
  else
    psql -X -q -v ON_ERROR_STOP=1 -d "$PG_BASE/$DB" -c "\\copy Qvl563Mrk from '$1/Qvl563Mrk.csv' csv" >/dev/null
  fi
}

# make_install NAME: an installation of the job whose login names the current
# database; sets WORK to its working directory.
make_install() {
  local root=$out/inst-$ENG-$1 alias_ user=bench pass=unused
  rm -rf "$root"
  mkdir -p "$root/files" "$root/run/a/b/c/Msg"
  WORK=$root/run/a/b/c
  if [ "$ENG" = sqlite ]; then
    alias_=sqlite:../../../../../$(basename "$DB")  # from WORK up to $out; the alias holds 40 characters
  else
    alias_=postgresql://$PG_HOSTPORT/$DB
    user=$PG_USER
    pass=$PG_PASS
  fi
  printf '%s\n' "$pass" | "$bin/seqchk-ini" write --file "$root/files/quarvelin.ini" --user "$user" \
    --alias "$alias_" >/dev/null
}

# ------------------------------------------------------------------ queries

ORDER="ObjTyp, KeyApl, KeyApk, KeyApp, KeyPnr, KeyDat, KeyUhr, KeySek"
SCOPES="ObjTyp IN ('M__', 'M_A', 'MPA')"
iso() { echo "$1" | sed 's/\(....\)\(..\)\(..\)/\1-\2-\3/'; }

# The floor is the faster of two ways to ask: with the plain columns, and (on
# SQLite, whose indexes hold the date and time of day as texts) with the
# expressions its indexes hold, so that the engine can use them for the bound
# and the order.
floor_sql() {  # WHERE-PART FORM
  if [ "$2" = 1 ]; then
    echo "SELECT * FROM Qvl560Mel WHERE $1 ORDER BY $ORDER"
  else
    echo "SELECT * FROM Qvl560Mel WHERE $1 ORDER BY ObjTyp, KeyApl, KeyApk, KeyApp, KeyPnr,
      strftime('%Y%m%d', KeyDat), strftime('%H%M%S', KeyUhr), KeySek" | sed "s/KeyDat >= '\([0-9]*\)-\([0-9]*\)-\([0-9]*\)'/strftime('%Y%m%d', KeyDat) >= '\1\2\3'/"
  fi
}

# Every booking of the window from DAY, in scope and time order, all columns.
floor_all() { floor_sql "$SCOPES AND KeyDat >= '$(iso "$1")'" "$2"; }

# The same for one workplace and its order positions and persons.
floor_apl() { floor_sql "$SCOPES AND KeyApl = '$1' AND KeyDat >= '$(iso "$2")'" "$3"; }

# run_floor KEY LABEL SQL-FUNCTION ARGS...: the faster of the floor's forms.
run_floor() {
  local key=$1 label=$2 fn=$3 best_wall best_rss
  shift 3
  timed_query "$("$fn" "$@" 1)" "$tmp/rows"
  best_wall=$T_WALL
  best_rss=$T_RSS
  if [ "$ENG" = sqlite ]; then
    timed_query "$("$fn" "$@" 2)" "$tmp/rows2"
    if [ "$(le "$T_WALL" "$best_wall")" = 1 ]; then
      best_wall=$T_WALL
      best_rss=$T_RSS
      mv "$tmp/rows2" "$tmp/rows"
    fi
  fi
  T_WALL=$best_wall
  T_RSS=$best_rss
  record "$key" "$label" "$(wc -l <"$tmp/rows")" ""
}

# The bookings of the scopes that the markers name, each from its marker's
# day; every marked workplace's own bookings from its earliest marker's day.
floor_markers() {
  local day
  if [ "$ENG" = sqlite ]; then day="date(MrkMdt)"; else day="date_trunc('day', MrkMdt)"; fi
  cat <<EOF
WITH s AS (
  SELECT MrkObj AS o, MrkApl AS apl, MrkApk AS apk, MrkApp AS app, MrkPnr AS pnr, min($day) AS d
  FROM Qvl563Mrk WHERE MrkKng = 'PRF' GROUP BY MrkObj, MrkApl, MrkApk, MrkApp, MrkPnr
  UNION
  SELECT 'M__', MrkApl, '000000000000', '00000', '00000000', min($day)
  FROM Qvl563Mrk WHERE MrkKng = 'PRF' GROUP BY MrkApl)
SELECT b.* FROM s JOIN Qvl560Mel b ON b.ObjTyp = s.o AND b.KeyApl = s.apl
  AND (s.o = 'M__' OR (b.KeyApk = s.apk AND b.KeyApp = s.app))
  AND (s.o <> 'MPA' OR b.KeyPnr = s.pnr) AND b.KeyDat >= s.d
ORDER BY b.ObjTyp, b.KeyApl, b.KeyApk, b.KeyApp, b.KeyPnr, b.KeyDat, b.KeyUhr, b.KeySek
EOF
}

# What an administrator would write: closing bookings whose previous booking
# of the same code pair in the same scope is no opening one.
window_query() {
  cat <<EOF
SELECT KeyBnr, KeyLfn, MelFcd FROM (
  SELECT KeyBnr, KeyLfn, MelFcd,
         LAG(MelFcd) OVER (PARTITION BY ObjTyp, KeyApl, KeyApk, KeyApp, KeyPnr,
                             CASE WHEN MelFcd IN ('M03','M04') THEN 1 WHEN MelFcd IN ('A01','A02') THEN 2
                                  WHEN MelFcd IN ('A03','A07') THEN 3 WHEN MelFcd IN ('A04','A05') THEN 4
                                  WHEN MelFcd IN ('P05','P08') THEN 5 ELSE 6 END
                           ORDER BY KeyDat, KeyUhr, KeySek) AS prev
  FROM Qvl560Mel
  WHERE KeyDat >= '$(iso "$1")'
    AND MelFcd IN ('M03','M04','A01','A02','A03','A07','A04','A05','P05','P08','P06','P07')) w
WHERE MelFcd IN ('M04','A02','A07','A05','P08','P07') AND (prev IS NULL OR prev = MelFcd)
EOF
}

# ------------------------------------------------------------------ results

le() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? 1 : 0) }'; }

RESULTS=$top/build-bench/bench-results.tsv
: >"$RESULTS"
declare -A WALL RSS ROWS

# record KEY LABEL ROWS FLOORKEY: one row of the table.
record() {
  local key=$1 label=$2 rows=$3 floorkey=$4 ratio=- rate=-
  WALL[$key]=$T_WALL
  RSS[$key]=$T_RSS
  ROWS[$key]=$rows
  if [ -n "$floorkey" ] && [ -n "${WALL[$floorkey]:-}" ]; then
    ratio=$(awk -v a="$T_WALL" -v b="${WALL[$floorkey]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }')
  fi
  rate=$(awk -v r="$rows" -v t="$T_WALL" 'BEGIN { printf "%d", (t > 0 ? r / t : 0) }')
  printf '  %-34s %9s %10s %11s %8s %9s\n' "$label" "$T_WALL" "$rows" "$rate" "$ratio" \
    "$(awk -v k="$T_RSS" 'BEGIN { printf "%.1f", k / 1024 }')"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$key" "$label" "$T_WALL" "$rows" "$rate" "$ratio" "$T_RSS" >>"$RESULTS"
}

header() {
  printf '\n== %s ==\n' "$*"
  printf '  %-34s %9s %10s %11s %8s %9s\n' run "wall s" bookings "bookings/s" "x floor" "peak MiB"
}

# run_job KEY LABEL FLOORKEY ARGS...: the job in the current installation.
run_job() {
  local key=$1 label=$2 floorkey=$3
  shift 3
  rm -f "$WORK/Msg/"*
  timed "$WORK" "$bin/SeqChkRun" "$@"
  local walked entries
  walked=$(q "SELECT NzpAan FROM Qvl591Nzp WHERE NzpAkz = 9")
  record "$key" "$label" "${walked:-0}" "$floorkey"
  # The log always holds the command line; anything more is a failure.
  entries=$(LC_ALL=C grep -a -c '^Funktion___' "$WORK/Msg/SeqChkRun.Txt" 2>/dev/null || echo 0)
  if [ "$entries" -gt 1 ]; then
    echo "  !! the job logged $((entries - 1)) failure(s); see $WORK/Msg/SeqChkRun.Txt (--keep keeps it)"
  fi
}

# run_query KEY LABEL FLOORKEY SQL: one query through the engine's client.
run_query() {
  timed_query "$4" "$tmp/rows"
  record "$1" "$2" "$(wc -l <"$tmp/rows")" "$3"
}

# ------------------------------------------------------------------ workloads

echo "bench: generating workloads (seed $SEED, scale $scale, last day $LAST)"
gen "$out/w1" 1
sed 's/^/  W1 /' "$out/w1/summary.txt" | sed -n '2,5p'
gen "$out/w3" 1 --history-days "$HIST_DAYS"
sed 's/^/  W3 /' "$out/w3/summary.txt" | sed -n '4p'
cut_last_day "$out/w3" "$out/day"
echo "  last day only: $(wc -l <"$out/day/Qvl560Mel.csv") bookings"
if [ "$w2" = 1 ]; then
  gen "$out/w2" 10
  sed 's/^/  W2 /' "$out/w2/summary.txt" | sed -n '4p'
fi

export SEQCHKRUN_KEY=bench

bench_engine() {
  ENG=$1
  local apl
  load w1 "$out/w1"
  make_install w1
  apl=$(q "SELECT KeyApl FROM Qvl560Mel GROUP BY KeyApl ORDER BY count(*) DESC, KeyApl LIMIT 1")

  header "$ENG: W1, $(summary_count "$out/w1" bookings) bookings from $FIRST"
  run_floor "$ENG.floorA" "floor: window in scope order" floor_all "$FIRST"
  run_query "$ENG.lag" "window-function query (LAG)" "$ENG.floorA" "$(window_query "$FIRST")"
  run_job "$ENG.A1" "A first run" "$ENG.floorA" A bench-A1 "$FIRST" - - - -
  run_job "$ENG.A2" "A re-check" "$ENG.floorA" A bench-A2 "$FIRST" - - - -
  run_floor "$ENG.floorM" "floor: workplace $apl" floor_apl "$apl" "$FIRST"
  run_job "$ENG.M" "M $apl" "$ENG.floorM" M bench-M "$FIRST" "$apl" - - -
  reload_markers "$out/w1"
  run_query "$ENG.floorT" "floor: scopes of the markers" "" "$(floor_markers)"
  run_job "$ENG.T" "T over $(q "SELECT count(*) FROM Qvl563Mrk") markers" "$ENG.floorT" T bench-T

  header "$ENG: W3, $(summary_count "$out/w3" bookings) bookings ($HIST_DAYS days of history), from $LAST"
  load w3 "$out/w3"
  make_install w3
  run_floor "$ENG.floorW3" "floor: last day in W3" floor_all "$LAST"
  run_job "$ENG.W3" "A from the last day, W3" "$ENG.floorW3" A bench-W3 "$LAST" - - - -
  load day "$out/day"
  make_install day
  run_floor "$ENG.floorDay" "floor: last-day-only database" floor_all "$LAST"
  run_job "$ENG.Day" "A from the last day, last day only" "$ENG.floorDay" A bench-D "$LAST" - - - -
  if [ "$keep" != 1 ] && [ "$ENG" = sqlite ]; then rm -f "$out/w3.db"*; fi

  if [ "$ENG" = sqlite ] && [ "$w2" = 1 ]; then
    header "$ENG: W2, $(summary_count "$out/w2" bookings) bookings from $FIRST"
    load w2 "$out/w2"
    make_install w2
    run_floor "$ENG.floorW2" "floor: window in scope order" floor_all "$FIRST"
    run_job "$ENG.W2" "A first run" "$ENG.floorW2" A bench-W2 "$FIRST" - - - -
    [ "$keep" = 1 ] || rm -f "$out/w2.db"*
  fi
}

if [ "$engine" != postgres ]; then bench_engine sqlite; fi
if [ "$engine" != sqlite ]; then
  pgdir=$(mktemp -d /tmp/seqchk-bench-pg.XXXXXX)
  eval "$(scripts/pg-test-server.sh start "$pgdir")"
  # postgresql://USER:PASS@HOST:PORT/DB
  [[ "$SEQCHK_TEST_PG" =~ ^postgresql://([^:]+):([^@]+)@([^/]+)/ ]] || { echo "bench: unexpected URI" >&2; exit 1; }
  PG_USER=${BASH_REMATCH[1]}
  PG_PASS=${BASH_REMATCH[2]}
  PG_HOSTPORT=${BASH_REMATCH[3]}
  PG_BASE="postgresql://$PG_USER:$PG_PASS@$PG_HOSTPORT"
  bench_engine postgres
fi

# ------------------------------------------------------------------ targets

# check LABEL OK-EXPR FIGURE: one target line.
check() {
  local verdict=MISS
  if [ "$2" = 1 ]; then verdict=PASS; fi
  printf '  %-4s %-63s %s\n' "$verdict" "$1" "$3"
}
div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

printf '\n== targets ==\n'
for e in sqlite postgres; do
  [ -n "${WALL[$e.A1]:-}" ] || continue
  limit=2
  [ "$e" = sqlite ] && limit=1.5
  r=$(div "${WALL[$e.A2]}" "${WALL[$e.floorA]}")
  check "$e: A re-check <= $limit x floor" "$(le "$r" "$limit")" "$r x"
  r=$(div "${WALL[$e.A1]}" "${WALL[$e.floorA]}")
  check "$e: A first run (1% faults) <= 3 x floor" "$(le "$r" 3)" "$r x"
  r=$(div "${WALL[$e.W3]}" "${WALL[$e.Day]}")
  check "$e: W3 from the last day <= 1.2 x last-day-only run" "$(le "$r" 1.2)" "$r x (${WALL[$e.W3]} s / ${WALL[$e.Day]} s)"
  peak=0
  for k in A1 A2 M T W3 Day W2; do
    v=${RSS[$e.$k]:-0}
    [ "$v" -gt "$peak" ] && peak=$v
  done
  check "$e: peak resident memory of the job <= 20 MiB" "$(le "$peak" 20480)" "$(mib "$peak") MiB"
  check "$e: A first run faster than the window-function query" "$(le "${WALL[$e.A1]}" "${WALL[$e.lag]}")" \
    "${WALL[$e.A1]} s vs ${WALL[$e.lag]} s"
  if [ -n "${WALL[$e.W2]:-}" ]; then
    r=$(div "${WALL[$e.W2]}" "${WALL[$e.A1]}")
    check "$e: W2 first run <= 11 x W1 first run" "$(le "$r" 11)" "$r x"
    check "$e: peak memory at W2 the same as at W1 (within 1 MiB)" \
      "$(le "$((RSS[$e.W2] - RSS[$e.A1]))" 1024)" "$(mib "${RSS[$e.W2]}") vs $(mib "${RSS[$e.A1]}") MiB"
  fi
done
echo
echo "bench: figures also in $RESULTS"
