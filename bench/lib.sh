# Helpers of the benchmark scripts (bench/run.sh, bench/writers.sh,
# bench/odbc.sh), sourced by them at their start: their options, the build,
# the throwaway PostgreSQL server, the job's installation, the window and
# shape of the generated workloads, and the target lines. The sourcing script
# sets `scale` (and `bin`, the built programs) before it generates.

# The scripts run in the repository's top folder, `top`.
cd "$(dirname "${BASH_SOURCE[0]}")/.."
top=$PWD

# bench_options PROG HELP OPTION... -- ARGS...: reads the script's command line
# ARGS into its variables. HELP is the range of the script's own lines that
# --help shows (e.g. 2,23). Each OPTION is --name=var for an option with a
# value or --name:var=value for one without. An unknown option ends the
# script with exit code 2.
bench_options() {
  local prog=$1 help=$2 decl opt
  shift 2
  local -a known=()
  while [ "$1" != -- ]; do
    known+=("$1")
    shift
  done
  shift
  while [ $# -gt 0 ]; do
    opt=$1
    case "$opt" in -h|--help) sed -n "${help}p" "$0" | sed 's/^# \{0,1\}//'; exit 0 ;; esac
    for decl in "${known[@]}" ""; do
      [ -n "$decl" ] || { echo "$prog: unknown option $opt (see --help)" >&2; exit 2; }
      case "$decl" in
        "$opt="*) printf -v "${decl#*=}" '%s' "${2:?}"; shift 2; break ;;
        "$opt:"*) decl=${decl#*:}; printf -v "${decl%%=*}" '%s' "${decl#*=}"; shift; break ;;
      esac
    done
  done
}

# bench_engines PROG: ends the script unless `engine` names the engines to run.
bench_engines() {
  case "$engine" in sqlite|postgres|both) ;; *) echo "$1: --engine sqlite|postgres|both" >&2; exit 2 ;; esac
}

# bench_build PROG LOG STEPS: runs the function STEPS (the build, its steps
# joined by &&) with its output in LOG, so that the compilers' output never
# stands between the figures. A failed build shows LOG and ends the script;
# compiler warnings are counted.
bench_build() {
  local warnings
  if ! "$3" >"$2" 2>&1; then
    cat "$2" >&2
    echo "$1: the build failed (log above, also in $2)" >&2
    exit 1
  fi
  warnings=$(grep -c 'warning:' "$2" || true)
  [ "$warnings" = 0 ] || echo "$1: the build gave $warnings compiler warning line(s); see $2"
}

# pg_start PROG PREFIX: a throwaway PostgreSQL server (scripts/pg-test-server.sh)
# in a new folder /tmp/PREFIX.XXXXXX of its own (the server's user must reach
# it); sets pgdir, SEQCHK_TEST_PG, PG_USER, PG_PASS, PG_HOSTPORT and PG_BASE
# (postgresql://USER:PASS@HOST:PORT of the server itself).
pg_start() {
  pgdir=$(mktemp -d "/tmp/$2.XXXXXX")
  eval "$(scripts/pg-test-server.sh start "$pgdir")"
  [[ "$SEQCHK_TEST_PG" =~ ^postgresql://([^:]+):([^@]+)@([^/]+)/ ]] || { echo "$1: unexpected URI" >&2; exit 1; }
  PG_USER=${BASH_REMATCH[1]}
  PG_PASS=${BASH_REMATCH[2]}
  PG_HOSTPORT=${BASH_REMATCH[3]}
  PG_BASE="postgresql://$PG_USER:$PG_PASS@$PG_HOSTPORT"
}

# pg_stop: stops the server of pg_start, if any, and removes its folder.
pg_stop() {
  if [ -n "${pgdir:-}" ]; then
    scripts/pg-test-server.sh stop "$pgdir" >/dev/null 2>&1 || true
    rm -rf "$pgdir"
  fi
}

# stop_pids PID...: ends the processes the script started and waits for them.
stop_pids() {
  local p
  for p in "$@"; do
    kill "$p" 2>/dev/null || true
    wait "$p" 2>/dev/null || true
  done
}

# install_job ROOT ALIAS USER PASS: an installation of the job in ROOT (a fresh
# folder: the working directory four levels below it, the login written with
# seqchk-ini); sets WORK to its working directory. An SQLite alias relative to
# WORK reaches the folder that holds ROOT with ../../../../../.
install_job() {
  rm -rf "$1"
  mkdir -p "$1/files" "$1/run/a/b/c/Msg"
  WORK=$1/run/a/b/c
  printf '%s\n' "$4" | "$bin/seqchk-ini" write --file "$1/files/quarvelin.ini" --user "$3" --alias "$2" >/dev/null
}

# The window every workload ends in: 30 days up to the last one.
LAST=20240630
DAYS=30
FIRST=20240601

# n BASE MIN: BASE times the scale, at least MIN.
n() { awk -v b="$1" -v s="$scale" -v m="$2" 'BEGIN { v = int(b * s + 0.5); print (v < m ? m : v) }'; }

# iso YYYYMMDD: the date as YYYY-MM-DD.
iso() { echo "$1" | sed 's/\(....\)\(..\)\(..\)/\1-\2-\3/'; }

# load_db DB DIR BASE: a fresh database from the CSV files of the three tables
# in DIR, on the engine ENG: on SQLite the file DB, on PostgreSQL the database
# DB of the server BASE (postgresql://USER[:PASS]@HOST:PORT). The load's pages
# go to disk before it returns: otherwise the first program that syncs the
# file (the job's first commit on SQLite) waits for the kernel to write out
# the whole fresh database, which on W3 tripled the job's time.
load_db() {
  local t
  if [ "$ENG" = sqlite ]; then
    rm -f "$1" "$1-wal" "$1-shm"
    sqlite3 "$1" <sql/sqlite/schema.sql >/dev/null
    for t in Qvl560Mel Qvl563Mrk Qvl591Nzp; do
      sqlite3 -batch "$1" -cmd '.mode csv' "BEGIN" ".import $2/$t.csv $t" "COMMIT" >/dev/null
    done
  else
    PGOPTIONS='-c client_min_messages=warning' psql -X -q -v ON_ERROR_STOP=1 -d "$3/postgres" \
      -c "DROP DATABASE IF EXISTS $1" -c "CREATE DATABASE $1" >/dev/null
    psql -X -q -v ON_ERROR_STOP=1 -d "$3/$1" -f sql/postgres/schema.sql >/dev/null
    for t in Qvl560Mel Qvl563Mrk Qvl591Nzp; do
      psql -X -q -v ON_ERROR_STOP=1 -d "$3/$1" -c "\\copy $t from '$2/$t.csv' csv" >/dev/null
    done
    psql -X -q -v ON_ERROR_STOP=1 -d "$3/$1" -c "ANALYZE" -c "CHECKPOINT" >/dev/null
  fi
  sync
}

# w1_args SEED: W1's shape at the scale as seqchk-gen's options, in W1_ARGS:
# the window above, 300 workplaces, 3,000 order positions, 300 persons, about
# 1,000,000 bookings, 1% faults of every kind and 300 markers at scale 1.
w1_args() {
  W1_ARGS=(--seed "$1" --last-day "$LAST" --days "$DAYS"
    --workplaces "$(n 300 3)" --positions "$(n 3000 30)" --persons "$(n 300 10)"
    --bookings "$(n 1000000 1000)" --faults 1 --markers "$(n 300 10)")
}

# gen_w1 DIR SEED [extra options]: W1 into DIR as CSV files, seqchk-gen's
# summary in DIR/summary.txt.
gen_w1() {
  local dir=$1
  w1_args "$2"
  shift 2
  mkdir -p "$dir"
  "$bin/seqchk-gen" --csv "$dir" "${W1_ARGS[@]}" "$@" >"$dir/summary.txt"
}

# le A B: 1 when A <= B, else 0.
le() { awk -v a="$1" -v b="$2" 'BEGIN { print (a <= b ? 1 : 0) }'; }

# check LABEL OK FIGURE: one target line, PASS when OK is 1.
check() {
  local verdict=MISS
  if [ "$2" = 1 ]; then verdict=PASS; fi
  printf '  %-4s %-72s %s\n' "$verdict" "$1" "$3"
}
