#!/usr/bin/env bash
# The ODBC driver manager (unixODBC) set up for the tests, with files of its
# own: no system file is read or changed.
#
#   scripts/odbc-test-config.sh DIR   writes DIR/odbcinst.ini (the drivers
#                                     "SeqChk SQLite" and "SeqChk PostgreSQL"
#                                     from Debian's libsqliteodbc and
#                                     odbc-postgresql) and DIR/odbc.ini (the
#                                     data source "seqchk_pg" on the server of
#                                     SEQCHK_TEST_PG, when set), and prints
#                                     shell lines to eval.
#
# The tests add a data source of their own for each database they make. The
# login never goes into a file: the engine passes it to the driver at connect.
set -euo pipefail

die() { echo "odbc-test-config: $*" >&2; exit 1; }
[ $# -eq 1 ] || die "usage: $0 DIR"
mkdir -p "$1"
dir=$(cd "$1" && pwd)

# Where Debian put a driver library of a package.
driver() {
  local path
  path=$(dpkg -L "$1" 2>/dev/null | grep -E "/$2\$" | head -n 1)
  [ -n "$path" ] && [ -f "$path" ] || die "no $2 from the Debian package $1 (scripts/install-deps.sh)"
  echo "$path"
}
pg_driver=$(driver odbc-postgresql psqlodbcw.so)
lite_driver=$(driver libsqliteodbc libsqlite3odbc.so)

cat >"$dir/odbcinst.ini" <<INI
[SeqChk PostgreSQL]
Description=PostgreSQL (psqlODBC, Unicode)
Driver=$pg_driver

[SeqChk SQLite]
Description=SQLite 3
Driver=$lite_driver
INI

: >"$dir/odbc.ini"
if [ -n "${SEQCHK_TEST_PG:-}" ]; then
  # postgresql://USER:PASS@HOST:PORT/DB -> server, port and database only
  rest=${SEQCHK_TEST_PG#*://}
  rest=${rest#*@}
  hostport=${rest%%/*}
  db=${rest#*/}
  db=${db%%\?*}
  cat >"$dir/odbc.ini" <<INI
[seqchk_pg]
Driver=SeqChk PostgreSQL
Servername=${hostport%:*}
Port=${hostport##*:}
Database=$db
INI
fi

echo "export ODBCSYSINI='$dir' ODBCINI='$dir/odbc.ini' SEQCHK_TEST_ODBC=1"
