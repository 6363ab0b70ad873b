#!/usr/bin/env bash
# A throwaway PostgreSQL cluster for tests and benchmarks, listening only on
# a Unix socket inside its own fresh folder, so several can run at once.
#
#   pg_cluster.sh run CMD [ARGS...]   start a cluster, run CMD with RECDB_PG
#                                     set to its connection string, then stop
#                                     and remove it (also when CMD fails)
#   pg_cluster.sh start STATE         start a cluster, write its connection
#                                     string into the file STATE and print it
#   pg_cluster.sh restart STATE       restart the cluster named in STATE
#   pg_cluster.sh crash STATE         stop it at once, as a crash would (no
#                                     checkpoint), and start it again
#   pg_cluster.sh stop STATE          stop it and remove its folder and STATE
#
# When PostgreSQL is not installed, `start` says so and leaves STATE
# unwritten (the tests then skip), unless CI=true: then it fails.
set -euo pipefail

pg_bin=${PG_BIN:-/usr/lib/postgresql/15/bin}

# Runs a PostgreSQL program as the cluster's owner: root hands it to the
# postgres account, anyone else runs it as themselves.
as_owner() {
  if [ "$(id -u)" -eq 0 ]; then
    runuser -u postgres -- "$@"
  else
    "$@"
  fi
}

connection_string() { echo "host=$1 port=5432 user=postgres dbname=postgres"; }

# Reads the folder back from a connection string written by `start`.
folder_of() { sed -n 's/^host=\([^ ]*\) .*/\1/p' "$1"; }

remove_cluster() {
  local dir=$1
  [ -n "$dir" ] && [ -d "$dir" ] || return 0
  if [ -f "$dir/data/postmaster.pid" ]; then
    as_owner "$pg_bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null 2>&1 || true
  fi
  rm -rf "$dir"
}

# Creates and starts a cluster; prints its folder. Removes it on failure.
start_cluster() {
  local dir
  dir=$(mktemp -d /tmp/recdb-pg-XXXXXX)
  trap 'remove_cluster "$dir"' EXIT
  chmod 755 "$dir"
  [ "$(id -u)" -ne 0 ] || chown postgres: "$dir"
  as_owner "$pg_bin/initdb" -D "$dir/data" -U postgres -A trust -E SQL_ASCII --locale=C --no-sync \
    >"$dir/initdb.log" 2>&1 || { cat "$dir/initdb.log" >&2; return 1; }
  # The superuser needs no password; every other role must give its own,
  # so a refused password can be tried.
  printf 'local all postgres trust\nlocal all all scram-sha-256\n' >"$dir/data/pg_hba.conf"
  as_owner "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start \
    -o "-c listen_addresses='' -k $dir -c fsync=off -c max_connections=300" >/dev/null ||
    { cat "$dir/server.log" >&2; return 1; }
  trap - EXIT
  echo "$dir"
}

installed() {
  [ -x "$pg_bin/initdb" ] && [ -x "$pg_bin/pg_ctl" ] && { [ "$(id -u)" -ne 0 ] || id postgres >/dev/null 2>&1; }
}

command=${1:-}
case "$command" in
  run)
    shift
    [ $# -gt 0 ] || { echo "usage: $0 run CMD [ARGS...]" >&2; exit 2; }
    dir=$(start_cluster)
    trap 'remove_cluster "$dir"' EXIT
    RECDB_PG=$(connection_string "$dir") "$@"
    ;;
  start)
    state=${2:?usage: $0 start STATE}
    # A run that was killed may have left its cluster behind.
    [ ! -f "$state" ] || { remove_cluster "$(folder_of "$state")"; rm -f "$state"; }
    if ! installed; then
      if [ "${CI:-}" = "true" ]; then
        echo "pg_cluster: PostgreSQL is not installed (run scripts/setup.sh)" >&2
        exit 1
      fi
      echo "pg_cluster: PostgreSQL is not installed; the PostgreSQL tests will skip"
      exit 0
    fi
    dir=$(start_cluster)
    connection_string "$dir" >"$state"
    cat "$state"
    ;;
  restart)
    state=${2:?usage: $0 restart STATE}
    dir=$(folder_of "$state")
    as_owner "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -m fast -w restart \
      -o "-c listen_addresses='' -k $dir -c fsync=off -c max_connections=300" >/dev/null
    ;;
  crash)
    state=${2:?usage: $0 crash STATE}
    dir=$(folder_of "$state")
    as_owner "$pg_bin/pg_ctl" -D "$dir/data" -m immediate -w stop >/dev/null
    as_owner "$pg_bin/pg_ctl" -D "$dir/data" -l "$dir/server.log" -w start \
      -o "-c listen_addresses='' -k $dir -c fsync=off -c max_connections=300" >/dev/null
    ;;
  stop)
    state=${2:?usage: $0 stop STATE}
    [ -f "$state" ] || exit 0
    remove_cluster "$(folder_of "$state")"
    rm -f "$state"
    ;;
  *)
    echo "usage: $0 run CMD [ARGS...] | start STATE | restart STATE | crash STATE | stop STATE" >&2
    exit 2
    ;;
esac
