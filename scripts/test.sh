#!/usr/bin/env bash
# Builds everything and runs every test: a normal build and a build under
# AddressSanitizer and UndefinedBehaviorSanitizer, each against SQLite files and
# a throwaway PostgreSQL server started for this run, natively and through
# ODBC (the SQL runtime's suite and the end-to-end runs).
set -euo pipefail
cd "$(dirname "$0")/.."
top=$PWD
jobs=$(nproc 2>/dev/null || echo 2)

# Each step says what it cost, so that a slow one shows in the output.
step_name=
step_start=$SECONDS
step() {
  [ -z "$step_name" ] || echo "test: ---- $step_name: $((SECONDS - step_start)) s ----"
  step_name=$1
  step_start=$SECONDS
  [ -z "$1" ] || echo "test: ==== $1 ===="
}

step "set-up (packages, PostgreSQL test server, ODBC configuration)"
scripts/install-deps.sh

# A PostgreSQL server of our own for the database tests; stopped on exit.
pgdir=$(mktemp -d /tmp/seqchk-pg.XXXXXX)
odbcdir=
cleanup() { scripts/pg-test-server.sh stop "$pgdir" >/dev/null 2>&1 || true; rm -rf "$pgdir" ${odbcdir:+"$odbcdir"}; }
trap 'step ""; echo "test: the whole run: $SECONDS s"; cleanup' EXIT
if out=$(scripts/pg-test-server.sh start "$pgdir"); then
  eval "$out"
  echo "test: PostgreSQL test server at ${SEQCHK_TEST_PG%%\?*}"
else
  if [ "${CI:-}" = "true" ]; then
    echo "test: could not start the PostgreSQL test server; CI needs it" >&2
    exit 1
  fi
  echo "test: ******** NO PostgreSQL test server: PostgreSQL tests are SKIPPED ********" >&2
fi

# The ODBC driver manager with files of our own (the drivers, and a data
# source on the test server); the tests add one for each database they make.
odbcdir=$(mktemp -d /tmp/seqchk-odbc.XXXXXX)
eval "$(scripts/odbc-test-config.sh "$odbcdir")"
echo "test: ODBC driver manager configured in $odbcdir (SQLite and PostgreSQL drivers)"

run_suite() {  # build dir, extra cmake args...
  local dir=$1; shift
  cmake -S . -B "$dir" -DSEQCHK_WERROR=ON "$@" >/dev/null
  cmake --build "$dir" -j "$jobs"
  (cd "$dir" && ctest --output-on-failure -j "$jobs" --timeout 1800 ${exclude:+-E "$exclude"})
}

step "normal build (every statement failed once, a crash after every commit)"
SEQCHK_LONG_TESTS=1 run_suite build
step "the Debian package (built, installed, the service's run, removed)"
scripts/package-test.sh build
step "the demo report in a browser (headless Chromium)"
scripts/report-screenshot.sh build/report.png
step "the report page's browser tests (sorting, filtering, print, 390 px, WCAG 2 A/AA)"
scripts/report-browser.sh
step "sanitizer build (address, undefined)"
# The SQLite ODBC driver leaves allocations of its own behind when it is
# unloaded, which LeakSanitizer reports from an unknown module; its cases
# (and the ODBC connect cases, which use it) run in the normal build only.
exclude='odbc_sqlite|SqlConnect.OdbcFailures'
echo "test: not in the sanitizer build, by name: $exclude (the SQLite ODBC driver's own leaks)"
exclude=$exclude ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  run_suite build-san -DSEQCHK_SANITIZE=ON
step "Windows build under wine (log, dates, configuration, SQLite runtime, end-to-end on SQLite)"
scripts/test-windows.sh build-win
step "short fuzz run (configuration lookup, cipher, log entry writer)"
scripts/fuzz.sh 20
