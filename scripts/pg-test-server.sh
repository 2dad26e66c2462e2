#!/usr/bin/env bash
# A throwaway PostgreSQL server for the database tests.
#
#   scripts/pg-test-server.sh start DIR   creates a cluster in DIR, starts it on
#                                         127.0.0.1 at a free port and prints
#                                         shell lines to eval:
#                                           export SEQCHK_TEST_PG='postgresql://...'
#   scripts/pg-test-server.sh stop DIR    stops it (DIR is left for the caller)
#
# By hand: eval "$(scripts/pg-test-server.sh start /tmp/pg)"
#
# The login "seqchk" is a superuser with a random password; TCP logins need
# that password (scram-sha-256), so a wrong one really fails. The socket lives
# in DIR and is for the server's own user only. Durability is switched off:
# the cluster is for tests. Run as root, the server runs as the system user
# "postgres" (initdb refuses root). Diagnostics go to stderr.
set -euo pipefail

die() { echo "pg-test-server: $*" >&2; exit 1; }

[ $# -eq 2 ] || die "usage: $0 start|stop DIR"
cmd=$1
dir=$2

bindir=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -n 1)
[ -n "$bindir" ] && [ -x "$bindir/initdb" ] || die "no PostgreSQL server binaries under /usr/lib/postgresql/*/bin"

# Runs a command as the cluster's owner.
owner=$(id -un)
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u "$owner" -- "$@"
  else
    "$@"
  fi
}

if [ "$(id -u)" -eq 0 ]; then
  owner=postgres
  id "$owner" >/dev/null 2>&1 || die "user postgres missing (install the Debian package postgresql)"
fi

case "$cmd" in
start)
  mkdir -p "$dir"
  dir=$(cd "$dir" && pwd)
  [ ! -e "$dir/data" ] || die "$dir/data exists; stop and remove it first"
  [ "$(id -u)" -ne 0 ] || chown "$owner" "$dir"
  chmod 700 "$dir"
  as_owner test -w "$dir" || die "$owner cannot write $dir"

  pass=$(head -c 18 /dev/urandom | od -An -tx1 | tr -d ' \n')
  umask 077
  printf '%s\n' "$pass" >"$dir/pwfile"
  [ "$(id -u)" -ne 0 ] || chown "$owner" "$dir/pwfile"
  as_owner "$bindir/initdb" -D "$dir/data" -U seqchk --pwfile="$dir/pwfile" -E UTF8 --locale=C \
    --auth-local=trust --auth-host=scram-sha-256 >"$dir/initdb.log" 2>&1 ||
    { cat "$dir/initdb.log" >&2; die "initdb failed"; }
  rm -f "$dir/pwfile"
  mkdir -p "$dir/sock"
  [ "$(id -u)" -ne 0 ] || chown "$owner" "$dir/sock"

  started=
  for attempt in 1 2 3 4 5 6 7 8; do
    port=$((20000 + RANDOM % 20000))
    if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then continue; fi  # taken
    cat >"$dir/data/postgresql.auto.conf" <<EOF
listen_addresses = '127.0.0.1'
port = $port
unix_socket_directories = '$dir/sock'
max_connections = 300
fsync = off
synchronous_commit = off
full_page_writes = off
wal_level = minimal
max_wal_senders = 0
checkpoint_timeout = '30min'
log_min_messages = warning
EOF
    if as_owner "$bindir/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w -t 60 start >/dev/null 2>&1; then
      started=1
      break
    fi
  done
  [ -n "$started" ] || { tail -n 20 "$dir/server.log" >&2 || true; die "server did not start"; }
  echo "export SEQCHK_TEST_PG='postgresql://seqchk:$pass@127.0.0.1:$port/postgres'"
  ;;
stop)
  [ -d "$dir/data" ] || die "no cluster in $dir"
  [ "$(id -u)" -ne 0 ] || owner=$(stat -c %U "$dir/data")
  as_owner "$bindir/pg_ctl" -D "$dir/data" -m fast -w stop >/dev/null
  ;;
*)
  die "usage: $0 start|stop DIR"
  ;;
esac
