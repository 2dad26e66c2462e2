#!/usr/bin/env bash
# Cost of the ODBC engine beside the native engines: the same bookings, mode A's
# first run and its re-check, on SQLite natively and through the SQLite ODBC
# driver, on PostgreSQL natively (libpq) and through psqlODBC. A throwaway
# PostgreSQL server (scripts/pg-test-server.sh) and a driver manager
# configuration of our own (scripts/odbc-test-config.sh); nothing is left.
#
#   bench/odbc.sh [--scale F] [--runs N]
#
#   --scale  size of the workload as a share of bench/run.sh's W1 (1,000,000
#            bookings over 30 days, 300 workplaces, 1% faults); default 0.02
#   --runs   timed runs of each figure; the median is shown (default 3)
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD

scale=0.02
runs=3
while [ $# -gt 0 ]; do
  case "$1" in
    --scale) scale=${2:?}; shift 2 ;;
    --runs) runs=${2:?}; shift 2 ;;
    -h|--help) sed -n '2,13p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "bench-odbc: unknown option $1 (see --help)" >&2; exit 2 ;;
  esac
done

scripts/install-deps.sh
echo "bench-odbc: building the job, seqchk-gen and seqchk-ini (Release) in build-bench-odbc/"
cmake -S . -B build-bench-odbc -DCMAKE_BUILD_TYPE=Release -DSEQCHK_TESTS=OFF >build-bench-odbc.log 2>&1 &&
  cmake --build build-bench-odbc -j 2 --target SeqChkRun seqchk-gen seqchk-ini >>build-bench-odbc.log 2>&1 ||
  { cat build-bench-odbc.log >&2; exit 1; }
rm -f build-bench-odbc.log
bin=$top/build-bench-odbc/bin

tmp=$(mktemp -d /tmp/seqchk-bench-odbc.XXXXXX)
pgdir=$(mktemp -d /tmp/seqchk-pg.XXXXXX)  # a folder of its own: the server's user must reach it
cleanup() { scripts/pg-test-server.sh stop "$pgdir" >/dev/null 2>&1 || true; rm -rf "$tmp" "$pgdir"; }
trap cleanup EXIT
eval "$(scripts/pg-test-server.sh start "$pgdir")"
eval "$(scripts/odbc-test-config.sh "$tmp/odbc")"
rest=${SEQCHK_TEST_PG#*://}
login=${rest%%@*}
PG_USER=${login%%:*}
PG_PASS=${login#*:}
hostport=${rest#*@}
hostport=${hostport%%/*}
PG_BASE="postgresql://$PG_USER:$PG_PASS@$hostport"
export SEQCHKRUN_KEY=bench PGOPTIONS='-c client_min_messages=warning'
LAST=20240630
FIRST=20240601

# The workload once per engine: SQLite file base.db, PostgreSQL database base.
sqlite3 "$tmp/base.db" <sql/sqlite/schema.sql >/dev/null
psql -X -q -v ON_ERROR_STOP=1 -d "$PG_BASE/postgres" -c "CREATE DATABASE base" >/dev/null
psql -X -q -v ON_ERROR_STOP=1 -d "$PG_BASE/base" -f sql/postgres/schema.sql >/dev/null
# n BASE MIN: BASE times the scale, at least MIN (the shape of bench/run.sh's W1).
n() { awk -v b="$1" -v s="$scale" -v m="$2" 'BEGIN { v = int(b * s + 0.5); print (v < m ? m : v) }'; }
gen=(--seed 2024 --last-day "$LAST" --days 30 --workplaces "$(n 300 3)" --positions "$(n 3000 30)"
     --persons "$(n 300 10)" --bookings "$(n 1000000 1000)" --faults 1 --markers "$(n 300 10)")
"$bin/seqchk-gen" --db "sqlite:$tmp/base.db" "${gen[@]}" >"$tmp/gen.txt"
"$bin/seqchk-gen" --db "$PG_BASE/base" "${gen[@]}" >/dev/null
psql -X -q -d "$PG_BASE/base" -c "ANALYZE" >/dev/null
count=$(sqlite3 "$tmp/base.db" "SELECT count(*) FROM Qvl560Mel")
[ "$count" -gt 0 ] || { cat "$tmp/gen.txt" >&2; echo "bench-odbc: no bookings generated" >&2; exit 1; }
echo "bench-odbc: $count bookings over 30 days, $(n 300 3) workplaces; median of $runs runs"

# fresh NAME ENGINE: a copy of the workload; prints the alias the job uses.
fresh() {
  if [ "$2" = sqlite ]; then
    rm -f "$tmp/$1.db"*
    cp "$tmp/base.db" "$tmp/$1.db"
  else
    psql -X -q -d "$PG_BASE/postgres" -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1 TEMPLATE base" >/dev/null
  fi
}

# install VARIANT ALIAS USER PASS: the job's installation; sets WORK.
install() {
  local root=$tmp/inst-$1
  rm -rf "$root"
  mkdir -p "$root/files" "$root/a/b/c/d/Msg"
  WORK=$root/a/b/c/d
  printf '%s\n' "$4" | "$bin/seqchk-ini" write --file "$root/files/quarvelin.ini" --user "$3" --alias "$2" >/dev/null
}

# timed: one run of mode A in WORK; prints seconds and peak KiB.
timed() {
  rm -f "$WORK/Msg/"*
  (cd "$WORK" && /usr/bin/time -f '%e %M' -o "$tmp/time" "$bin/SeqChkRun" A bench "$FIRST" - - - -)
  tail -n 1 "$tmp/time"
}

median() { sort -n | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# measure VARIANT ENGINE ALIAS USER PASS: first run and re-check, each on a
# fresh copy per run; sets FIRST_S RECHECK_S RSS.
measure() {
  local i first=() again=() rss=0 t m
  for ((i = 0; i < runs; i++)); do
    fresh "$1" "$2"
    install "$1" "$3" "$4" "$5"
    read -r t m < <(timed); first+=("$t"); [ "$m" -gt "$rss" ] && rss=$m
    read -r t m < <(timed); again+=("$t"); [ "$m" -gt "$rss" ] && rss=$m
  done
  FIRST_S=$(printf '%s\n' "${first[@]}" | median)
  RECHECK_S=$(printf '%s\n' "${again[@]}" | median)
  RSS=$((rss / 1024))
  local entries
  entries=$(LC_ALL=C grep -a -c '^Funktion___' "$WORK/Msg/SeqChkRun.Txt" 2>/dev/null || echo 0)
  [ "$entries" -le 1 ] || echo "  !! $1: the job logged $((entries - 1)) failure(s)"
}

{
  echo "[seqchk_bench_lite]"
  echo "Driver=SeqChk SQLite"
  echo "Database=$tmp/odbc_lite.db"
  echo "NoCreat=1"
  echo "[seqchk_bench_pg]"
  echo "Driver=SeqChk PostgreSQL"
  echo "Servername=${hostport%:*}"
  echo "Port=${hostport##*:}"
  echo "Database=odbc_pg"
} >>"$ODBCINI"

printf '%-24s %12s %12s %9s %14s\n' "engine" "first run s" "re-check s" "peak MiB" "ODBC/native"
row() { printf '%-24s %12s %12s %9s %14s\n' "$@"; }
measure native_lite sqlite "sqlite:../../../../../native_lite.db" u unused
nf=$FIRST_S nr=$RECHECK_S
row "SQLite native" "$FIRST_S" "$RECHECK_S" "$RSS" ""
measure odbc_lite sqlite "odbc:seqchk_bench_lite" u unused
row "SQLite via ODBC" "$FIRST_S" "$RECHECK_S" "$RSS" \
  "$(awk -v a="$FIRST_S" -v b="$nf" -v c="$RECHECK_S" -v d="$nr" 'BEGIN { printf "%.2fx / %.2fx", a / b, c / d }')"
measure native_pg pg "postgresql://$hostport/native_pg" "$PG_USER" "$PG_PASS"
nf=$FIRST_S nr=$RECHECK_S
row "PostgreSQL native" "$FIRST_S" "$RECHECK_S" "$RSS" ""
measure odbc_pg pg "odbc:seqchk_bench_pg" "$PG_USER" "$PG_PASS"
row "PostgreSQL via ODBC" "$FIRST_S" "$RECHECK_S" "$RSS" \
  "$(awk -v a="$FIRST_S" -v b="$nf" -v c="$RECHECK_S" -v d="$nr" 'BEGIN { printf "%.2fx / %.2fx", a / b, c / d }')"
echo "(ODBC/native: first run / re-check)"
