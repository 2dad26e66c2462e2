#!/usr/bin/env bash
# Benchmark of SeqChkRun against what each engine needs at least to hand the
# same bookings to a client (the floor), with public tools only: the job,
# seqchk-gen, seqchk-ini, the sqlite3 shell, psql, pgbench, /usr/bin/time
# and a delay proxy of our own (bench/delay-proxy.cpp).
#
#   bench/run.sh [--engine sqlite|postgres|both] [--scale F] [--history F] [--delay MS] [--runs N] [--w2] [--no-w3]
#                [--no-odbc] [--keep]
#
#   --engine   engines to measure (default both; PostgreSQL is a throwaway
#              server started by scripts/pg-test-server.sh and stopped on exit)
#   --scale    size factor of every workload (default 1: W1 about 1,000,000
#              bookings; --scale 0.1 for a quick look)
#   --history  share of the two years of history that W3 holds (default 0.1:
#              73 days before W1's 30 days; 1 for the full two years)
#   --delay    round trip in milliseconds that the delay proxy adds between the
#              job and PostgreSQL for the runs over a simulated network
#              (default 0.5; 0 still relays and counts the round trips)
#   --runs     rounds of W1's and dense's floors, window-function query, first
#              run and re-check, in turn, each round from the data as loaded;
#              their medians count (default 3)
#   --w2       also W2, ten times W1, on SQLite (slow: it loads ~3.4 GB of CSV)
#   --no-w3    leave out W3 and the last-day-only database (W3 alone is three
#              times W1 to generate and load; for comparing W1, dense and clean)
#   --no-odbc  leave out the job through ODBC (the SQLite ODBC driver, psqlODBC),
#              which otherwise runs W1, dense and clean beside each native engine,
#              on a fresh load of the same workload, through the proxy too
#   --keep     keep the generated files and databases in build-bench/bench
#
# What each figure means: bench/README.md.
set -euo pipefail
# shellcheck source=bench/lib.sh
. "$(dirname "$0")/lib.sh"

engine=both
scale=1
history=0.1
delay=0.5
w2=0
w3=1
keep=0
runs=3
odbc=1
bench_options bench 2,29 --engine=engine --scale=scale --history=history --delay=delay --runs=runs --w2:w2=1 --no-w3:w3=0 \
  --no-odbc:odbc=0 --keep:keep=1 -- "$@"
bench_engines bench
[[ "$runs" =~ ^[1-9][0-9]*$ ]] || { echo "bench: --runs takes a count, e.g. 3" >&2; exit 2; }
[[ "$delay" =~ ^[0-9]+(\.[0-9]+)?$ ]] || { echo "bench: --delay takes milliseconds, e.g. 0.5" >&2; exit 2; }
# Each direction carries half of the round trip, in whole microseconds.
DELAY_US=$(awk -v d="$delay" 'BEGIN { printf "%d", d * 500 + 0.5 }')

scripts/install-deps.sh

# The compilers' output goes to a log, so that it never stands between the
# figures; the log is shown when the build fails, and its warnings are counted.
echo "bench: building the job, its counting build, seqchk-gen, seqchk-ini, the delay proxy and the floor (Release) in build-bench/"
mkdir -p build-bench
buildlog=$top/build-bench/build.log
# When the SQL runtime counts its statements and round trips (sqlCounts in
# platform/Sql.h), the runs use a copy of the job that writes those counts at
# exit: the job's own sources and libraries plus bench/sql-counts.cpp.
COUNTS_API=0
grep -q '^SqlCounts sqlCounts()' platform/Sql.h && COUNTS_API=1
rm -f build-bench/bin/SeqChkRun-counts
build_counting_job() {
  [ "$COUNTS_API" = 1 ] || return 0
  local b=build-bench
  # shellcheck disable=SC2046  # pkg-config's flags are words
  g++ -std=c++20 -O3 -DNDEBUG -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -I. app/*.cpp bench/sql-counts.cpp \
    $b/libseqchk_check.a $b/libseqchk_db.a $b/libseqchk_sql.a $b/libseqchk_ini.a $b/libseqchk_dt.a \
    $b/libseqchk_log.a $b/libseqchk_file.a $(pkg-config --libs sqlite3 libpq libgcrypt odbc) -pthread \
    -o $b/bin/SeqChkRun-counts
}
build_all() {
  cmake -S . -B build-bench -DCMAKE_BUILD_TYPE=Release &&
    cmake --build build-bench --target SeqChkRun SeqChkRun-faults seqchk-gen seqchk-ini \
      -j "$(nproc 2>/dev/null || echo 2)" &&
    build_counting_job &&
    g++ -std=c++20 -O2 -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 -pthread -I. \
      bench/delay-proxy.cpp -o build-bench/bin/delay-proxy &&
    build_floor
}
# The floor's client (bench/floor.cpp): the engines' own libraries, nothing of the job.
build_floor() {
  # shellcheck disable=SC2046  # pkg-config's flags are words
  g++ -std=c++20 -O2 -DNDEBUG -Wall -Wextra -Wpedantic -Wshadow -Wformat=2 $(pkg-config --cflags sqlite3 libpq) \
    bench/floor.cpp $(pkg-config --libs sqlite3 libpq) -o build-bench/bin/floor
}
bench_build bench "$buildlog" build_all
bin=$top/build-bench/bin

out=$top/build-bench/bench
rm -rf "$out"
mkdir -p "$out"
tmp=$(mktemp -d)
pgdir=
proxy_pid=
LAUNCHED_PID=
cleanup() {
  # shellcheck disable=SC2086  # the ids are words, or none
  stop_pids $proxy_pid $LAUNCHED_PID
  pg_stop
  rm -rf "$tmp"
  [ "$keep" = 1 ] || rm -rf "$out"
}
trap cleanup EXIT
if [ "$odbc" = 1 ]; then eval "$(scripts/odbc-test-config.sh "$tmp/odbc")"; fi

# ------------------------------------------------------------------ sizes

HIST_DAYS=$(awk -v h="$history" 'BEGIN { v = int(730 * h + 0.5); print (v < 1 ? 1 : v) }')
SEED=2024

# gen DIR FACTOR [extra options]: one workload, FACTOR times the W1 shape.
gen() {
  local dir=$1 f=$2
  shift 2
  local saved=$scale
  scale=$(awk -v a="$scale" -v b="$f" 'BEGIN { print a * b }')
  gen_w1 "$dir" "$SEED" "$@"
  scale=$saved
}

# The last day alone, cut out of W3's files: the same bookings, markers and
# statistics row as W3 holds for that day.
cut_last_day() {
  local from=$1 to=$2 day
  day=$(iso "$LAST")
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
PG_BASE=        # postgresql://USER:PASS@HOST:PORT of the server itself
PG_HOSTPORT=
PG_USER=
PG_PASS=
PROXY_HOSTPORT= # the delay proxy in front of the server
# The route of the measured programs: "direct" to the server, or "proxy"
# through the delay proxy. Everything else (loads, the bench's own queries)
# always goes direct, so that the proxy counts the measured programs only.
ROUTE=direct

route_hostport() { if [ "$ROUTE" = proxy ]; then echo "$PROXY_HOSTPORT"; else echo "$PG_HOSTPORT"; fi; }

# q SQL: one statement on the current database; rows as text, no header.
q() {
  if [ "$ENG" = sqlite ]; then
    sqlite3 -batch -noheader "$DB" "$1"
  else
    psql -X -q -A -t -v ON_ERROR_STOP=1 -d "$PG_BASE/$DB" -c "$1"
  fi
}

# timed_query SQL OUTFILE: the query to the engine's own client, timed, on
# the current route.
timed_query() {
  if [ "$ENG" = sqlite ]; then
    timed "$tmp" sh -c 'exec sqlite3 -batch -noheader "$1" "$2" > "$3"' sh "$DB" "$1" "$2"
  else
    proxy_mark
    timed "$tmp" sh -c 'exec psql -X -q -A -t -v ON_ERROR_STOP=1 -d "$1" -c "$2" > "$3"' sh \
      "postgresql://$PG_USER:$PG_PASS@$(route_hostport)/$DB" "$1" "$2"
    proxy_trips
  fi
}

# ------------------------------------------------------------------ delay proxy

# proxy_launch DELAY-US NAME: a delay proxy in front of the server, logging
# to $tmp/NAME.log and $tmp/NAME.out; sets LAUNCHED_PID and LAUNCHED_HOSTPORT.
# It stops by itself after a day, or after an idle hour, should this script
# die unseen.
proxy_launch() {
  "$bin/delay-proxy" --target "$PG_HOSTPORT" --delay-us "$1" --log "$tmp/$2.log" \
    --lifetime 86400 --idle 3600 >"$tmp/$2.out" 2>&1 &
  LAUNCHED_PID=$!
  local i port=
  for i in $(seq 50); do
    port=$(sed -n 's/^port \([0-9]*\)$/\1/p' "$tmp/$2.out")
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { cat "$tmp/$2.out" >&2; echo "bench: the delay proxy did not start" >&2; exit 1; }
  LAUNCHED_HOSTPORT=127.0.0.1:$port
  touch "$tmp/$2.log"
}

# proxy_start: the proxy of the measured runs, with the asked delay.
proxy_start() {
  proxy_launch "$DELAY_US" proxy
  proxy_pid=$LAUNCHED_PID
  PROXY_HOSTPORT=$LAUNCHED_HOSTPORT
}

# proxy_stop: stops the proxy; its totals line is left in $tmp/proxy.out.
proxy_stop() {
  kill "$proxy_pid" 2>/dev/null || true
  wait "$proxy_pid" 2>/dev/null || true
  proxy_pid=
}

# proxy_mark / proxy_trips: around a measured program on the proxy route;
# proxy_trips sets T_TRIPS to the round trips of the connections that the
# program opened and closed, "-" off the proxy route. The proxy logs a
# connection when it has seen both of its ends close, a moment after the
# program has ended.
PROXY_LINES=0
proxy_mark() {
  PROXY_LINES=0
  if [ "$ROUTE" = proxy ]; then PROXY_LINES=$(wc -l <"$tmp/proxy.log"); fi
}
proxy_trips() {
  T_TRIPS=-
  [ "$ROUTE" = proxy ] || return 0
  local i
  for i in $(seq 100); do
    [ "$(wc -l <"$tmp/proxy.log")" -gt "$PROXY_LINES" ] && break
    sleep 0.05
  done
  T_TRIPS=$(tail -n "+$((PROXY_LINES + 1))" "$tmp/proxy.log" | awk '{ s += $4 } END { print s + 0 }')
}

# select1_latency HOSTPORT: round trip of a prepared "select 1" in ms: the
# least of three means of pgbench on one connection for a second each, since
# other programs on a busy machine only ever add to it.
select1_latency() {
  local i
  for i in 1 2 3; do
    pgbench -n -M prepared -c 1 -T 1 -f "$tmp/select1.sql" "postgresql://$PG_USER:$PG_PASS@$1/postgres" 2>&1 |
      sed -n 's/^latency average = \([0-9.]*\) ms$/\1/p'
  done | sort -n | head -n 1
}

# proxy_measure: the proxy against "select 1": direct, through a proxy
# without delay, through the proxy of the runs and through one with twice its
# delay. Sets PROXY_DIRECT, PROXY_VIA and PROXY_ADDED (ms).
proxy_measure() {
  echo 'select 1;' >"$tmp/select1.sql"
  local zero twice step lines late asked
  PROXY_DIRECT=$(select1_latency "$PG_HOSTPORT")
  proxy_launch 0 proxy0
  zero=$(select1_latency "$LAUNCHED_HOSTPORT")
  kill "$LAUNCHED_PID" && wait "$LAUNCHED_PID" || true
  lines=$(wc -l <"$tmp/proxy.log")
  PROXY_VIA=$(select1_latency "$PROXY_HOSTPORT")
  proxy_launch $((DELAY_US * 2)) proxy2
  twice=$(select1_latency "$LAUNCHED_HOSTPORT")
  kill "$LAUNCHED_PID" && wait "$LAUNCHED_PID" || true
  PROXY_ADDED=$(awk -v a="$PROXY_VIA" -v b="$PROXY_DIRECT" 'BEGIN { printf "%.3f", a - b }')
  step=$(awk -v a="$twice" -v b="$PROXY_VIA" 'BEGIN { printf "%.3f", a - b }')
  asked=$(awk -v d="$DELAY_US" 'BEGIN { printf "%.3f", d * 2 / 1000 }')
  # The proxy's own lateness on pgbench's measuring connection (its busiest).
  late=$(tail -n "+$((lines + 1))" "$tmp/proxy.log" | sort -k4,4n | tail -n 1 |
    awk '{ printf "%s us on average, at most %s us", $10, $12 }')
  printf '\n== postgres: the delay proxy (a prepared "select 1", pgbench, one connection, least of 3 x 1 s) ==\n'
  printf '  %-48s %9s ms\n' "round trip direct" "$PROXY_DIRECT" \
    "through a proxy without delay" "$zero" \
    "through the proxy of the runs ($asked ms asked)" "$PROXY_VIA" \
    "  added over direct" "$PROXY_ADDED" \
    "through a proxy with twice the delay" "$twice" \
    "  added by the second $asked ms asked" "$step"
  echo "  the proxy itself sent its pieces late by $late"
}

# load NAME DIR: a fresh database NAME from the CSV files in DIR; sets DB.
load() {
  if [ "$ENG" = sqlite ]; then DB=$out/$1.db; else DB=$1; fi
  load_db "$DB" "$2" "$PG_BASE"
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

# make_install NAME [odbc]: an installation of the job whose login names the
# current database, natively or through ODBC (a data source of its own on the
# current route); sets WORK to its working directory.
make_install() {
  local alias_ user=bench pass=unused
  if [ "${2:-}" = odbc ]; then
    alias_=odbc:$(odbc_dsn)
    [ "$ENG" = sqlite ] || { user=$PG_USER; pass=$PG_PASS; }
  elif [ "$ENG" = sqlite ]; then
    alias_=sqlite:../../../../../$(basename "$DB")  # from WORK up to $out; the alias holds 40 characters
  else
    alias_=postgresql://$(route_hostport)/$DB
    user=$PG_USER
    pass=$PG_PASS
  fi
  install_job "$out/inst-$ENG-$1" "$alias_" "$user" "$pass"
}

# odbc_dsn: a data source for the current database on the current route in
# the driver manager's files of the run (scripts/odbc-test-config.sh, set up
# below), made once; prints its name. No login goes into it: the job's comes
# at connect.
odbc_dsn() {
  local name hp
  name=bench_${ENG}_$(basename "$DB" .db)_$ROUTE
  if ! grep -q "^\[$name\]" "$ODBCINI"; then
    if [ "$ENG" = sqlite ]; then
      printf '[%s]\nDriver=SeqChk SQLite\nDatabase=%s\nNoCreat=1\n' "$name" "$DB" >>"$ODBCINI"
    else
      hp=$(route_hostport)
      printf '[%s]\nDriver=SeqChk PostgreSQL\nServername=%s\nPort=%s\nDatabase=%s\n' "$name" "${hp%:*}" \
        "${hp##*:}" "$DB" >>"$ODBCINI"
    fi
  fi
  echo "$name"
}

# ------------------------------------------------------------------ queries

ORDER="ObjTyp, KeyApl, KeyApk, KeyApp, KeyPnr, KeyDat, KeyUhr, KeySek"
SCOPES="ObjTyp IN ('M__', 'M_A', 'MPA')"

# The columns a check reads of a booking: the walk streams' list
# (Mel_Str_... in db/DbMelCur.cpp): scope and keys, date, time, KeySek, code,
# error number, booking number and sequence. The shell read takes all columns.
FLOOR_COLS="ObjTyp, KeyApl, KeyApk, KeyApp, KeyPnr, KeyDat, KeyUhr, KeySek, MelFcd, MelFnr, KeyBnr, KeyLfn"
# What the floor's queries select: set by run_floor for each of its reads.
FLOOR_SEL=$FLOOR_COLS

# Each query of the floor is asked in two forms: with the plain columns, and
# (on SQLite, whose indexes hold the date and time of day as texts) with the
# expressions its indexes hold, so that the engine can use them for the bound
# and the order; the faster counts.
floor_sql() {  # WHERE-PART FORM
  if [ "$2" = 1 ]; then
    echo "SELECT $FLOOR_SEL FROM Qvl560Mel WHERE $1 ORDER BY $ORDER"
  else
    echo "SELECT $FLOOR_SEL FROM Qvl560Mel WHERE $1 ORDER BY ObjTyp, KeyApl, KeyApk, KeyApp, KeyPnr,
      strftime('%Y%m%d', KeyDat), strftime('%H%M%S', KeyUhr), KeySek" | sed "s/KeyDat >= '\([0-9]*\)-\([0-9]*\)-\([0-9]*\)'/strftime('%Y%m%d', KeyDat) >= '\1\2\3'/"
  fi
}

# Every booking of the window from DAY, in scope and time order.
floor_all() { floor_sql "$SCOPES AND KeyDat >= '$(iso "$1")'" "$2"; }

# The same for one workplace and its order positions and persons.
floor_apl() { floor_sql "$SCOPES AND KeyApl = '$1' AND KeyDat >= '$(iso "$2")'" "$3"; }

# More ways for a floor whose query joins (FLOOR_PG_MORE, set around run_floor).
FLOOR_PG_MORE=()

# timed_floor SQL OUTFILE: the query through bench/floor.cpp, on the current
# route: on SQLite stepped and each column read, on PostgreSQL as COPY in text
# and in binary format, each with the planner's plan and with the plan it
# finds without a sort of its own (enable_sort=off: one index in scope order,
# the time sorted within each scope and day, where a sort of the whole window
# spills to disk); the fastest counts. Sets T_WALL, T_RSS and T_TRIPS like
# timed_query, and FLOOR_HOW to the way that counted.
FLOOR_HOW=
timed_floor() {
  local how best_wall='' best_rss='' best_trips=-
  local -a hows=(sqlite)
  # shellcheck disable=SC2054  # a way and its settings are one word, joined by commas
  [ "$ENG" = sqlite ] || hows=(pg-text pg-binary pg-text,enable_sort=off pg-binary,enable_sort=off "${FLOOR_PG_MORE[@]}")
  for how in "${hows[@]}"; do
    if [ "$ENG" = sqlite ]; then
      timed "$tmp" sh -c 'exec "$1" sqlite "$2" "$3" > "$4" 2> "$4.err"' sh "$bin/floor" "$DB" "$1" "$2.try"
      T_TRIPS=-
    else
      proxy_mark
      local -a sets=()
      [ "$how" = "${how#*,}" ] || IFS=, read -ra sets <<<"${how#*,}"
      timed "$tmp" sh -c 'out=$1; shift; exec "$@" > "$out" 2> "$out.err"' sh "$2.try" "$bin/floor" "${how%%,*}" \
        "postgresql://$PG_USER:$PG_PASS@$(route_hostport)/$DB" "$1" "${sets[@]}"
      proxy_trips
    fi
    if [ -z "$best_wall" ] || [ "$(le "$T_WALL" "$best_wall")" = 1 ]; then
      best_wall=$T_WALL
      best_rss=$T_RSS
      best_trips=$T_TRIPS
      FLOOR_HOW=$how
      mv "$2.try" "$2"
      mv "$2.try.err" "$2.err"
    fi
  done
  T_WALL=$best_wall
  T_RSS=$best_rss
  T_TRIPS=$best_trips
}

# run_floor KEY LABEL SQL-FUNCTION ARGS...: the floor, the faster of its
# forms, as KEY (the columns a check reads, through bench/floor.cpp), and the
# engine's shell reading all columns as KEY.shell, the floor of earlier runs.
run_floor() {
  local key=$1 label=$2 fn=$3 best_wall='' best_rss best_trips best_rows best_how best_bytes form
  shift 3
  FLOOR_SEL=$FLOOR_COLS
  for form in 1 2; do
    [ "$form" = 1 ] || [ "$ENG" = sqlite ] || break
    timed_floor "$("$fn" "$@" "$form")" "$tmp/rows"
    if [ -z "$best_wall" ] || [ "$(le "$T_WALL" "$best_wall")" = 1 ]; then
      best_wall=$T_WALL best_rss=$T_RSS best_trips=$T_TRIPS best_how=$FLOOR_HOW
      best_rows=$(sed -n 's/^\([0-9]*\) rows$/\1/p' "$tmp/rows")
      best_bytes=$(sed -n 's/^floor: \([0-9]*\) bytes of rows$/\1/p' "$tmp/rows.err")
    fi
  done
  T_WALL=$best_wall T_RSS=$best_rss T_TRIPS=$best_trips
  record "$key" "$label" "${best_rows:-0}" ""
  printf '    the columns a check reads, by bench/floor.cpp: %s' "$best_how"
  if [ -n "$best_bytes" ]; then
    printf ', COPY sent %s bytes a row' "$(awk -v b="$best_bytes" -v r="${best_rows:-0}" 'BEGIN { printf "%.1f", (r > 0 ? b / r : 0) }')"
  fi
  printf '\n'

  FLOOR_SEL="*"
  best_wall=
  for form in 1 2; do
    [ "$form" = 1 ] || [ "$ENG" = sqlite ] || break
    timed_query "$("$fn" "$@" "$form")" "$tmp/rows"
    if [ -z "$best_wall" ] || [ "$(le "$T_WALL" "$best_wall")" = 1 ]; then
      best_wall=$T_WALL best_rss=$T_RSS best_trips=${T_TRIPS:--} best_rows=$(wc -l <"$tmp/rows")
    fi
  done
  FLOOR_SEL=$FLOOR_COLS
  T_WALL=$best_wall T_RSS=$best_rss T_TRIPS=$best_trips
  record "$key.shell" "  shell read, all columns" "$best_rows" "$key"
}

# The bookings of the scopes that the markers name, each from its marker's
# day; every marked workplace's own bookings from its earliest marker's day.
# One join per scope kind, each on all of its keys, so that either engine can
# find each scope's bookings by the scope index (a join on "kind M__ or the
# position's keys" leaves it the workplace's keys alone). FORM 2 compares the
# dates as SQLite's indexes hold them.
floor_markers() {
  local day cols kind cond sep="" since="b.KeyDat >= s.d"
  [ "${1:-1}" = 1 ] || since="strftime('%Y%m%d', b.KeyDat) >= strftime('%Y%m%d', s.d)"
  if [ "$ENG" = sqlite ]; then day="date(MrkMdt)"; else day="date_trunc('day', MrkMdt)"; fi
  if [ "$FLOOR_SEL" = "*" ]; then cols="b.*"; else cols=$(echo "$FLOOR_SEL" | sed 's/\([A-Za-z]\+\)/b.\1/g'); fi
  cat <<EOF
WITH s AS (
  SELECT MrkObj AS o, MrkApl AS apl, MrkApk AS apk, MrkApp AS app, MrkPnr AS pnr, min($day) AS d
  FROM Qvl563Mrk WHERE MrkKng = 'PRF' GROUP BY MrkObj, MrkApl, MrkApk, MrkApp, MrkPnr
  UNION
  SELECT 'M__', MrkApl, '000000000000', '00000', '00000000', min($day)
  FROM Qvl563Mrk WHERE MrkKng = 'PRF' GROUP BY MrkApl)
EOF
  for kind in M__ M_A MPA; do
    case $kind in
      M__) cond="s.o = 'M__'" ;;
      M_A) cond="s.o NOT IN ('M__', 'MPA') AND b.KeyApk = s.apk AND b.KeyApp = s.app" ;;
      MPA) cond="s.o = 'MPA' AND b.KeyApk = s.apk AND b.KeyApp = s.app AND b.KeyPnr = s.pnr" ;;
    esac
    echo "${sep}SELECT $cols FROM s JOIN Qvl560Mel b ON b.ObjTyp = s.o AND b.KeyApl = s.apl AND $since"
    echo "  WHERE $cond"
    sep="UNION ALL "
  done
  echo "ORDER BY ObjTyp, KeyApl, KeyApk, KeyApp, KeyPnr, KeyDat, KeyUhr, KeySek"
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

# ------------------------------------------------------------------ scopes

# The scopes that mode A visits from DAY: every workplace with "M__" or "M_A"
# bookings since DAY, each of its order positions with "M_A" bookings and
# each person with "MPA" bookings on one of its order positions since DAY.
scopes_all() {
  local d
  d=$(iso "$1")
  q "SELECT (SELECT count(*) FROM (SELECT DISTINCT KeyApl FROM Qvl560Mel
              WHERE ObjTyp IN ('M__', 'M_A') AND KeyDat >= '$d') w)
          + (SELECT count(*) FROM (SELECT DISTINCT KeyApl, KeyApk, KeyApp FROM Qvl560Mel
              WHERE ObjTyp = 'M_A' AND KeyDat >= '$d') a)
          + (SELECT count(*) FROM (SELECT DISTINCT KeyApl, KeyApk, KeyApp, KeyPnr FROM Qvl560Mel
              WHERE ObjTyp = 'MPA' AND KeyDat >= '$d' AND KeyApl IN
                (SELECT KeyApl FROM Qvl560Mel WHERE ObjTyp IN ('M__', 'M_A') AND KeyDat >= '$d')) p)"
}

# The scopes that mode M visits for one workplace from DAY: the workplace
# itself and its order positions and persons with bookings since DAY.
scopes_apl() {
  local d
  d=$(iso "$2")
  q "SELECT 1 + (SELECT count(*) FROM (SELECT DISTINCT KeyApk, KeyApp FROM Qvl560Mel
              WHERE ObjTyp = 'M_A' AND KeyApl = '$1' AND KeyDat >= '$d') a)
          + (SELECT count(*) FROM (SELECT DISTINCT KeyApk, KeyApp, KeyPnr FROM Qvl560Mel
              WHERE ObjTyp = 'MPA' AND KeyApl = '$1' AND KeyDat >= '$d') p)"
}

# The scopes that the markers name and their workplaces: what mode T checks
# (it checks a person again for each of its markers).
scopes_markers() {
  q "SELECT count(*) FROM (
       SELECT DISTINCT MrkObj, MrkApl, MrkApk, MrkApp, MrkPnr FROM Qvl563Mrk WHERE MrkKng = 'PRF'
       UNION SELECT DISTINCT 'M__', MrkApl, '000000000000', '00000', '00000000' FROM Qvl563Mrk
       WHERE MrkKng = 'PRF') s"
}

# ------------------------------------------------------------------ results


RESULTS=$top/build-bench/bench-results.tsv
printf 'key\tlabel\twall_s\tbookings\tbookings_per_s\tx_floor\tpeak_kib\tscopes\tstatements\tround_trips\tx_shell\tx_lag\n' \
  >"$RESULTS"
declare -A WALL RSS ROWS SCOPES STMTS TRIPS OWN WRITES

# rows_written: rows inserted, updated and deleted in the current PostgreSQL
# database so far, by the server's statistics: the job's writes each touch
# one row, so a run's difference counts its writes.
rows_written() { q "SELECT coalesce(sum(n_tup_ins + n_tup_upd + n_tup_del), 0) FROM pg_stat_user_tables"; }

# Set by a measurement besides T_WALL and T_RSS; "-" where not known.
T_SCOPES=-
T_STMTS=-
T_TRIPS=-

# ratio_to KEY: T_WALL divided by KEY's wall time, or "-".
ratio_to() {
  if [ -n "$1" ] && [ -n "${WALL[$1]:-}" ]; then
    awk -v a="$T_WALL" -v b="${WALL[$1]}" 'BEGIN { if (b > 0) printf "%.2f", a / b; else print "-" }'
  else
    echo -
  fi
}

# record KEY LABEL ROWS FLOORKEY: one row of the table, against the floor
# FLOORKEY, the shell's read FLOORKEY.shell and, where FLOORKEY is a window's
# floor (K.floorA), that window's query K.lag.
record() {
  local key=$1 label=$2 rows=$3 floorkey=$4 ratio shell lag=- rate=-
  WALL[$key]=$T_WALL
  RSS[$key]=$T_RSS
  ROWS[$key]=$rows
  SCOPES[$key]=$T_SCOPES
  STMTS[$key]=$T_STMTS
  TRIPS[$key]=$T_TRIPS
  ratio=$(ratio_to "$floorkey")
  shell=-
  [ "$key" = "$floorkey.shell" ] || shell=$(ratio_to "${floorkey:+$floorkey.shell}")
  case "$floorkey" in *.floorA) [ "$key" = "${floorkey%.floorA}.lag" ] || lag=$(ratio_to "${floorkey%.floorA}.lag") ;; esac
  rate=$(awk -v r="$rows" -v t="$T_WALL" 'BEGIN { printf "%d", (t > 0 ? r / t : 0) }')
  printf '  %-40s %9s %10s %11s %8s %8s %8s %9s %11s\n' "$label" "$T_WALL" "$rows" "$rate" "$ratio" "$shell" "$lag" \
    "$(awk -v k="$T_RSS" 'BEGIN { printf "%.1f", k / 1024 }')" "$T_TRIPS"
  printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$key" "$label" "$T_WALL" "$rows" "$rate" "$ratio" \
    "$T_RSS" "$T_SCOPES" "$T_STMTS" "$T_TRIPS" "$shell" "$lag" >>"$RESULTS"
  T_SCOPES=-
  T_STMTS=-
  T_TRIPS=-
}

header() {
  printf '\n== %s ==\n' "$*"
  printf '  %-40s %9s %10s %11s %8s %8s %8s %9s %11s\n' run "wall s" bookings "bookings/s" "x floor" "x shell" \
    "x LAG" "peak MiB" "round trips"
}

# per_scope COUNT SCOPES: COUNT divided by SCOPES, or "-".
per_scope() {
  awk -v c="$1" -v s="$2" 'BEGIN { if (c ~ /^[0-9]+$/ && s + 0 > 0) printf "%.2f", c / s; else print "-" }'
}

# The statements a run made, and where the runtime counts them, its own count
# of round trips (the proxy's count is the one that the targets use). Without
# the runtime's counters, the test build of the job, SeqChkRun-faults, counts
# every statement that passes the runtime's one door (fetches, commits and the
# connect included) and writes "<statements> <commits>" at exit. Either is the
# job plus a counter, so the measured runs use it.
if [ "$COUNTS_API" = 1 ]; then
  JOB=$bin/SeqChkRun-counts
  COUNT_VAR=SEQCHK_SQL_COUNTS
else
  JOB=$bin/SeqChkRun-faults
  COUNT_VAR=SEQCHK_FAULT_COUNT
fi

# run_job KEY LABEL FLOORKEY SCOPES ARGS...: the job in the current
# installation; SCOPES is the number of scopes the run visits.
run_job() {
  local key=$1 label=$2 floorkey=$3 scopes=$4
  shift 4
  rm -f "$WORK/Msg/"* "$tmp/count"
  local rows0=0
  [ "$ENG" = sqlite ] || rows0=$(rows_written)
  [ "$ENG" = sqlite ] || proxy_mark
  timed "$WORK" env "$COUNT_VAR=$tmp/count" "$JOB" "$@"
  [ "$ENG" = sqlite ] || proxy_trips
  [ "$ENG" = sqlite ] || WRITES[$key]=$(($(rows_written) - rows0))
  local stmts=- own=-
  [ -s "$tmp/count" ] && read -r stmts own <"$tmp/count"
  [ "$COUNTS_API" = 1 ] && [ "$ENG" != sqlite ] || own=-
  T_STMTS=$stmts
  T_SCOPES=$scopes
  OWN[$key]=$own
  local walked entries trips=$T_TRIPS
  walked=$(q "SELECT NzpAan FROM Qvl591Nzp WHERE NzpAkz = 9")
  record "$key" "$label" "${walked:-0}" "$floorkey"
  printf '    %s scopes: %s statements, %s a scope' "$scopes" "$stmts" "$(per_scope "$stmts" "$scopes")"
  if [ "$trips" != - ]; then
    printf '; %s round trips, %s a scope' "$trips" "$(per_scope "$trips" "$scopes")"
  fi
  if [ "$own" != - ]; then
    printf '; the runtime counted %s round trips, %s a scope' "$own" "$(per_scope "$own" "$scopes")"
  fi
  printf '\n'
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
# Dense: W1's bookings a workplace and day over a pool of 12 order positions
# and 8 persons, so that each scope holds about 30 bookings (W1: about 5).
gen "$out/dense" 0.5 --positions 12 --persons 8
sed 's/^/  dense /' "$out/dense/summary.txt" | sed -n '3,4p'
# Clean: W1 without faults and without markers, so that a check of mode A
# finds nothing and has nothing to write: what is left is the cost of reading.
gen "$out/clean" 1 --faults 0 --markers 0
sed 's/^/  clean /' "$out/clean/summary.txt" | sed -n '4,5p'
if [ "$w3" = 1 ]; then
  gen "$out/w3" 1 --history-days "$HIST_DAYS"
  sed 's/^/  W3 /' "$out/w3/summary.txt" | sed -n '4p'
  cut_last_day "$out/w3" "$out/day"
  echo "  last day only: $(wc -l <"$out/day/Qvl560Mel.csv") bookings"
fi
if [ "$w2" = 1 ]; then
  gen "$out/w2" 10
  sed 's/^/  W2 /' "$out/w2/summary.txt" | sed -n '4p'
fi

export SEQCHKRUN_KEY=bench

# pristine_keep / pristine_restore: a copy of the current database as loaded,
# and the database put back to it, so that each round of a window's runs
# starts its first run on the same data.
pristine_keep() {
  if [ "$ENG" = sqlite ]; then
    cp "$DB" "$DB.pristine"
  else
    psql -X -q -v ON_ERROR_STOP=1 -d "$PG_BASE/postgres" -c "DROP DATABASE IF EXISTS ${DB}_pristine" \
      -c "CREATE DATABASE ${DB}_pristine TEMPLATE $DB STRATEGY FILE_COPY" >/dev/null 2>&1
  fi
}
pristine_restore() {
  if [ "$ENG" = sqlite ]; then
    rm -f "$DB-wal" "$DB-shm"
    cp "$DB.pristine" "$DB"
  else
    PGOPTIONS='-c client_min_messages=warning' psql -X -q -v ON_ERROR_STOP=1 -d "$PG_BASE/postgres" \
      -c "DROP DATABASE $DB" -c "CREATE DATABASE $DB TEMPLATE ${DB}_pristine STRATEGY FILE_COPY" >/dev/null
  fi
  sync
}
pristine_drop() {
  if [ "$ENG" = sqlite ]; then
    rm -f "$DB.pristine"
  else
    psql -X -q -d "$PG_BASE/postgres" -c "DROP DATABASE IF EXISTS ${DB}_pristine" >/dev/null 2>&1 || true
  fi
}

# median_of BASE-KEYS...: for each key K of a window, the median over the
# rounds' keys R.K (wall time and round trips; the largest peak memory) as K,
# printed against the medians of the floors.
median_of() {
  local k=$1 base i floorkey v rows
  shift
  printf '  -- median of %s rounds (each against the medians of the floors) --\n' "$runs"
  for base in "$@"; do
    [ -n "${WALL[$k.r1.$base]:-}" ] || continue
    local walls='' trips='' peak=0
    for i in $(seq "$runs"); do
      walls="$walls ${WALL[$k.r$i.$base]}"
      trips="$trips ${TRIPS[$k.r$i.$base]}"
      v=${RSS[$k.r$i.$base]}
      [ "$v" -gt "$peak" ] && peak=$v
    done
    # shellcheck disable=SC2086  # the rounds' figures are words
    T_WALL=$(median $walls)
    # shellcheck disable=SC2086
    T_TRIPS=$(median $trips)
    T_RSS=$peak
    T_SCOPES=${SCOPES[$k.r$runs.$base]}
    T_STMTS=${STMTS[$k.r$runs.$base]}
    rows=${ROWS[$k.r$runs.$base]}
    floorkey=$k.floorA
    case "$base" in floorA) floorkey= ;; esac
    record "$k.$base" "$(label_of "$base") (median)" "$rows" "$floorkey"
    # The runtime's round trips and the rows written are the same every
    # round: the last round's stand for the median (round trips per write).
    OWN[$k.$base]=${OWN[$k.r$runs.$base]:--}
    WRITES[$k.$base]=${WRITES[$k.r$runs.$base]:-0}
    echo "    rounds: $walls s"
  done
}

# median VALUE...: the middle value (the lower of the two middle ones), "-" when any is not a number.
median() {
  printf '%s\n' "$@" | sort -g | awk '!/^[0-9.]+$/ { bad = 1 } { v[NR] = $1 } END {
    if (bad || NR == 0) print "-"; else print v[int((NR + 1) / 2)] }'
}

label_of() {
  case "$1" in
    floorA) echo "floor: window in scope order" ;;
    floorA.shell) echo "  shell read, all columns" ;;
    lag) echo "window-function query (LAG)" ;;
    A1) echo "A first run" ;;
    A2) echo "A re-check" ;;
  esac
}

# bench_window NAME LABEL KEY: the floor, the window-function query and mode
# A's first run and re-check on a fresh load of workload NAME, on the current
# route; KEY prefixes the figures. With --runs N above 1, N rounds in turn, each
# from the data as loaded, and then their medians under KEY.
bench_window() {
  local name=$1 label=$2 k=$3 via= scopes i r
  load "$name" "$out/$name"
  make_install "$name-$ROUTE"
  scopes=$(scopes_all "$FIRST")
  [ "$ROUTE" = proxy ] && via=" through the proxy ($delay ms round trip)"
  header "$ENG$via: $label, $(summary_count "$out/$name" bookings) bookings from $FIRST, $scopes scopes"
  [ "$runs" -le 1 ] || pristine_keep
  for i in $(seq "$runs"); do
    r=$k
    if [ "$runs" -gt 1 ]; then
      r=$k.r$i
      [ "$i" = 1 ] || pristine_restore
      printf '  -- round %s --\n' "$i"
    fi
    run_floor "$r.floorA" "$(label_of floorA)" floor_all "$FIRST"
    run_query "$r.lag" "$(label_of lag)" "$r.floorA" "$(window_query "$FIRST")"
    run_job "$r.A1" "$(label_of A1)" "$r.floorA" "$scopes" A bench-A1 "$FIRST" - - - -
    run_job "$r.A2" "$(label_of A2)" "$r.floorA" "$scopes" A bench-A2 "$FIRST" - - - -
  done
  if [ "$runs" -gt 1 ]; then
    median_of "$k" floorA floorA.shell lag A1 A2
    pristine_drop
  fi
  [ "$odbc" = 1 ] || return 0
  local native=$WORK
  load "$name" "$out/$name"
  make_install "$name-$ROUTE-odbc" odbc
  run_job "$k.odbc.A1" "A first run, ODBC" "$k.floorA" "$scopes" A bench-OA1 "$FIRST" - - - -
  run_job "$k.odbc.A2" "A re-check, ODBC" "$k.floorA" "$scopes" A bench-OA2 "$FIRST" - - - -
  WORK=$native  # the runs that follow on this database are native again
}

# bench_clean KEY: the floor and mode A on a fresh load of the clean
# workload, on the current route.
bench_clean() {
  local k=$1 via= scopes
  load clean "$out/clean"
  make_install "clean-$ROUTE"
  scopes=$(scopes_all "$FIRST")
  [ "$ROUTE" = proxy ] && via=" through the proxy ($delay ms round trip)"
  header "$ENG$via: clean, $(summary_count "$out/clean" bookings) bookings from $FIRST, $scopes scopes, no faults"
  run_floor "$k.floorA" "floor: window in scope order" floor_all "$FIRST"
  run_job "$k.A" "A, nothing to find or write" "$k.floorA" "$scopes" A bench-C "$FIRST" - - - -
  if [ "$odbc" = 1 ]; then
    make_install "clean-$ROUTE-odbc" odbc
    run_job "$k.odbc.A" "A, nothing to find or write, ODBC" "$k.floorA" "$scopes" A bench-OC "$FIRST" - - - -
  fi
  [ "$keep" = 1 ] || [ "$ENG" != sqlite ] || rm -f "$out/clean.db"*
}

bench_engine() {
  ENG=$1
  ROUTE=direct
  local apl
  bench_window w1 W1 "$ENG"
  apl=$(q "SELECT KeyApl FROM Qvl560Mel GROUP BY KeyApl ORDER BY count(*) DESC, KeyApl LIMIT 1")
  run_floor "$ENG.floorM" "floor: workplace $apl" floor_apl "$apl" "$FIRST"
  run_job "$ENG.M" "M $apl" "$ENG.floorM" "$(scopes_apl "$apl" "$FIRST")" M bench-M "$FIRST" "$apl" - - -
  reload_markers "$out/w1"
  # The markers' scopes are few: looking each up beats the planner's hash
  # join over all bookings on PostgreSQL.
  # shellcheck disable=SC2054  # a way and its settings are one word, joined by commas
  FLOOR_PG_MORE=(pg-text,enable_hashjoin=off,enable_mergejoin=off pg-binary,enable_hashjoin=off,enable_mergejoin=off)
  run_floor "$ENG.floorT" "floor: scopes of the markers" floor_markers
  FLOOR_PG_MORE=()
  run_job "$ENG.T" "T over $(q "SELECT count(*) FROM Qvl563Mrk") markers" "$ENG.floorT" "$(scopes_markers)" T bench-T

  bench_window dense dense "$ENG.dense"
  [ "$keep" = 1 ] || [ "$ENG" != sqlite ] || rm -f "$out/dense.db"*
  bench_clean "$ENG.clean"

  if [ "$w3" = 1 ]; then
    header "$ENG: W3, $(summary_count "$out/w3" bookings) bookings ($HIST_DAYS days of history), from $LAST"
    load w3 "$out/w3"
    make_install w3
    run_floor "$ENG.floorW3" "floor: last day in W3" floor_all "$LAST"
    run_job "$ENG.W3" "A from the last day, W3" "$ENG.floorW3" "$(scopes_all "$LAST")" A bench-W3 "$LAST" - - - -
    load day "$out/day"
    make_install day
    run_floor "$ENG.floorDay" "floor: last-day-only database" floor_all "$LAST"
    run_job "$ENG.Day" "A from the last day, last day only" "$ENG.floorDay" "$(scopes_all "$LAST")" \
      A bench-D "$LAST" - - - -
    if [ "$keep" != 1 ] && [ "$ENG" = sqlite ]; then rm -f "$out/w3.db"*; fi
  fi

  if [ "$ENG" = sqlite ] && [ "$w2" = 1 ]; then
    header "$ENG: W2, $(summary_count "$out/w2" bookings) bookings from $FIRST"
    load w2 "$out/w2"
    make_install w2
    run_floor "$ENG.floorW2" "floor: window in scope order" floor_all "$FIRST"
    run_job "$ENG.W2" "A first run" "$ENG.floorW2" "$(scopes_all "$FIRST")" A bench-W2 "$FIRST" - - - -
    [ "$keep" = 1 ] || rm -f "$out/w2.db"*
  fi

  if [ "$ENG" = postgres ]; then
    proxy_start
    proxy_measure
    ROUTE=proxy
    bench_window w1 W1 "$ENG.proxy"
    bench_window dense dense "$ENG.proxy.dense"
    bench_clean "$ENG.proxy.clean"
    ROUTE=direct
    proxy_stop
    echo "  the proxy: $(sed -n 's/^delay-proxy: //p' "$tmp/proxy.out")"
  fi
}

if [ "$engine" != postgres ]; then bench_engine sqlite; fi
if [ "$engine" != sqlite ]; then
  pg_start bench seqchk-bench-pg
  bench_engine postgres
fi

# ------------------------------------------------------------------ targets

div() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", (b > 0 ? a / b : 0) }'; }
mib() { awk -v k="$1" 'BEGIN { printf "%.1f", k / 1024 }'; }

# ratio_check LABEL KEY FLOORKEY LIMIT: KEY's wall time against FLOORKEY's,
# and for the record against the shell's read of all columns.
ratio_check() {
  [ -n "${WALL[$2]:-}" ] && [ -n "${WALL[$3]:-}" ] || return 0
  local r shell=
  r=$(div "${WALL[$2]}" "${WALL[$3]}")
  [ -z "${WALL[$3.shell]:-}" ] || shell="; $(div "${WALL[$2]}" "${WALL[$3.shell]}") x the shell read"
  check "$1 <= $4 x floor" "$(le "$r" "$4")" "$r x (${WALL[$2]} s / ${WALL[$3]} s)$shell"
}

# A check that finds nothing and writes nothing may cost one round trip per
# 100 scopes, plus this many for the connect, the statistics and the commit.
FIXED_TRIPS=20

printf '\n== targets ==\n'
for e in sqlite postgres; do
  [ -n "${WALL[$e.A1]:-}" ] || continue
  recheck=1.5
  for w in "" .dense; do
    wl=W1
    [ -n "$w" ] && wl=dense
    ratio_check "$e, $wl: A re-check" "$e$w.A2" "$e$w.floorA" "$recheck"
    ratio_check "$e, $wl: A first run (1% faults)" "$e$w.A1" "$e$w.floorA" 2
    for k in A2 A1; do
      [ -n "${WALL[$e$w.$k]:-}" ] || continue
      what="A re-check"
      [ "$k" = A1 ] && what="A first run"
      check "$e, $wl: $what faster than the window-function query" \
        "$(awk -v a="${WALL[$e$w.$k]}" -v b="${WALL[$e$w.lag]}" 'BEGIN { print (a < b ? 1 : 0) }')" \
        "${WALL[$e$w.$k]} s vs ${WALL[$e$w.lag]} s"
    done
  done
  if [ "$e" = postgres ]; then
    for w in "" .dense; do
      wl=W1
      [ -n "$w" ] && wl=dense
      ratio_check "$e, $wl, $delay ms round trip: A re-check" "$e.proxy$w.A2" "$e.proxy$w.floorA" 2
      ratio_check "$e, $wl, $delay ms round trip: A first run" "$e.proxy$w.A1" "$e.proxy$w.floorA" 2
    done
  fi
  t=${TRIPS[$e.proxy.clean.A]:-}
  if [ -n "$t" ] && [ "$t" != - ]; then
    sc=${SCOPES[$e.proxy.clean.A]}
    bound=$((sc / 100 + FIXED_TRIPS))
    check "$e, clean (nothing to write): round trips <= scopes/100 + $FIXED_TRIPS" \
      "$(le "$t" "$bound")" "$t for $sc scopes (bound $bound)"
  fi
  if [ -n "${WALL[$e.W3]:-}" ]; then
    r=$(div "${WALL[$e.W3]}" "${WALL[$e.Day]}")
    check "$e: W3 from the last day <= 1.2 x last-day-only run" "$(le "$r" 1.2)" "$r x (${WALL[$e.W3]} s / ${WALL[$e.Day]} s)"
  fi
  peak=0
  for k in A1 A2 M T W3 Day W2 dense.A1 dense.A2 clean.A proxy.A1 proxy.A2 proxy.dense.A1 proxy.dense.A2 \
    proxy.clean.A; do
    v=${RSS[$e.$k]:-0}
    [ "$v" -gt "$peak" ] && peak=$v
  done
  check "$e: peak resident memory of the job <= 20 MiB" "$(le "$peak" 20480)" "$(mib "$peak") MiB"
  if [ -n "${WALL[$e.W2]:-}" ]; then
    r=$(div "${WALL[$e.W2]}" "${WALL[$e.A1]}")
    check "$e: W2 first run <= 11 x W1 first run" "$(le "$r" 11)" "$r x"
    check "$e: peak memory at W2 the same as at W1 (within 1 MiB)" \
      "$(le "$((RSS[$e.W2] - RSS[$e.A1]))" 1024)" "$(mib "${RSS[$e.W2]}") vs $(mib "${RSS[$e.A1]}") MiB"
  fi
done

# The job through ODBC: against the native engine on the same workload and
# route, against the floor through the proxy, and its round trips per write in
# the runtime's own count (what the first run's statements beyond the
# re-check's, its writes, cost beyond the re-check's round trips).
odbc_vs_native() {
  [ -n "${WALL[$2]:-}" ] && [ -n "${WALL[$3]:-}" ] || return 0
  local r
  r=$(div "${WALL[$2]}" "${WALL[$3]}")
  check "$1 <= $4 x native" "$(le "$r" "$4")" "$r x (${WALL[$2]} s / ${WALL[$3]} s)"
}
trips_per_write() {
  local t1=${OWN[$2.A1]:--} t2=${OWN[$2.A2]:--} w1=${WRITES[$2.A1]:-0} w2=${WRITES[$2.A2]:-0}
  [ "$t1" != - ] && [ "$t2" != - ] && [ "$w1" -gt "$w2" ] || return 0
  local r
  r=$(awk -v a="$t1" -v b="$t2" -v c="$w1" -v d="$w2" 'BEGIN { printf "%.2f", (a - b) / (c - d) }')
  check "$1: round trips per write <= 1 (runtime's count)" "$(le "$r" 1)" \
    "$r ($((t1 - t2)) round trips for $((w1 - w2)) rows written)"
}
for e in sqlite postgres; do
  [ -n "${WALL[$e.odbc.A1]:-}" ] || continue
  for w in "" .dense; do
    wl=W1
    [ -n "$w" ] && wl=dense
    odbc_vs_native "$e, $wl: A first run through ODBC" "$e$w.odbc.A1" "$e$w.A1" 1.3
    odbc_vs_native "$e, $wl: A re-check through ODBC" "$e$w.odbc.A2" "$e$w.A2" 1.3
  done
  [ "$e" = postgres ] || continue
  for w in "" .dense; do
    wl=W1
    [ -n "$w" ] && wl=dense
    ratio_check "$e, $wl, $delay ms round trip: A re-check through ODBC" "$e.proxy$w.odbc.A2" "$e.proxy$w.floorA" 2
    ratio_check "$e, $wl, $delay ms round trip: A first run through ODBC" "$e.proxy$w.odbc.A1" "$e.proxy$w.floorA" 2
  done
  trips_per_write "$e, W1, native" "$e"
  trips_per_write "$e, W1, through ODBC" "$e.odbc"
  trips_per_write "$e, W1, $delay ms round trip, through ODBC" "$e.proxy.odbc"
  t=${TRIPS[$e.proxy.clean.odbc.A]:-}
  if [ -n "$t" ] && [ "$t" != - ]; then
    sc=${SCOPES[$e.proxy.clean.odbc.A]}
    bound=$((sc / 100 + FIXED_TRIPS))
    check "$e, clean through ODBC: round trips <= scopes/100 + $FIXED_TRIPS" "$(le "$t" "$bound")" \
      "$t for $sc scopes (bound $bound)"
  fi
done

if [ -n "${PROXY_VIA:-}" ]; then
  echo
  echo "  the proxy: select 1 takes $PROXY_DIRECT ms direct and $PROXY_VIA ms through it:" \
    "it adds $PROXY_ADDED ms where $delay ms were asked (bench/README.md, \"The delay proxy\")"
fi
echo
echo "bench: figures also in $RESULTS"
