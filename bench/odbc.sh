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
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

scale=0.02
runs=3
bench_options bench-odbc 2,13 --scale=scale --runs=runs -- "$@"

scripts/install-deps.sh
echo "bench-odbc: building the job, seqchk-gen and seqchk-ini (Release) in build-bench-odbc/"
build_all() {
  cmake -S . -B build-bench-odbc -DCMAKE_BUILD_TYPE=Release -DSEQCHK_TESTS=OFF &&
    cmake --build build-bench-odbc -j 2 --target SeqChkRun seqchk-gen seqchk-ini
}
mkdir -p build-bench-odbc
bench_build bench-odbc "$top/build-bench-odbc/build.log" build_all
bin=$top/build-bench-odbc/bin

tmp=$(mktemp -d /tmp/seqchk-bench-odbc.XXXXXX)
pgdir=
cleanup() { pg_stop; rm -rf "$tmp"; }
trap cleanup EXIT
pg_start bench-odbc seqchk-pg
eval "$(scripts/odbc-test-config.sh "$tmp/odbc")"
export SEQCHKRUN_KEY=bench PGOPTIONS='-c client_min_messages=warning'

# The workload once per engine: SQLite file base.db, PostgreSQL database base.
sqlite3 "$tmp/base.db" <sql/sqlite/schema.sql >/dev/null
psql -X -q -v ON_ERROR_STOP=1 -d "$PG_BASE/postgres" -c "CREATE DATABASE base" >/dev/null
psql -X -q -v ON_ERROR_STOP=1 -d "$PG_BASE/base" -f sql/postgres/schema.sql >/dev/null
# The shape of bench/run.sh's W1 at the scale, into the databases.
w1_args 2024
"$bin/seqchk-gen" --db "sqlite:$tmp/base.db" "${W1_ARGS[@]}" >"$tmp/gen.txt"
"$bin/seqchk-gen" --db "$PG_BASE/base" "${W1_ARGS[@]}" >/dev/null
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
    install_job "$tmp/inst-$1" "$3" "$4" "$5"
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
  echo "Servername=${PG_HOSTPORT%:*}"
  echo "Port=${PG_HOSTPORT##*:}"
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
measure native_pg pg "postgresql://$PG_HOSTPORT/native_pg" "$PG_USER" "$PG_PASS"
nf=$FIRST_S nr=$RECHECK_S
row "PostgreSQL native" "$FIRST_S" "$RECHECK_S" "$RSS" ""
measure odbc_pg pg "odbc:seqchk_bench_pg" "$PG_USER" "$PG_PASS"
row "PostgreSQL via ODBC" "$FIRST_S" "$RECHECK_S" "$RSS" \
  "$(awk -v a="$FIRST_S" -v b="$nf" -v c="$RECHECK_S" -v d="$nr" 'BEGIN { printf "%.2fx / %.2fx", a / b, c / d }')"
echo "(ODBC/native: first run / re-check)"
