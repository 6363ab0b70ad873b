#!/usr/bin/env bash
# A PostgreSQL cluster with automatic failover, for tests and benchmarks:
# a monitor (port 6000), a primary and a synchronous standby (node1 on
# 6001, node2 on 6002), each "machine" in a cgroup of its own so that it
# can be killed or frozen whole. Tuned to bring writes back within about
# 10 s of a lost primary. Needs root, cgroup v2 and a network namespace of
# the caller's own (unshare -n), since the ports are fixed; the Unix
# sockets go into DIR/run.
#
#   failover_cluster.sh run CMD [ARGS...]  start a cluster in a fresh folder,
#                                  run CMD with RECDB_FAILOVER_DIR set to it,
#                                  then stop it (also when CMD fails)
#   failover_cluster.sh start DIR  set up and start a cluster in the new folder DIR
#   failover_cluster.sh states DIR the nodes whose state has settled, e.g.
#                                  "node1=primary node2=secondary"
#   failover_cluster.sh wait DIR STATES [SECONDS]
#                                  wait (default 120 s) until `states` says STATES
#   failover_cluster.sh kill DIR NODE       the machine of NODE dies
#   failover_cluster.sh freeze DIR NODE     every process of NODE stops ...
#   failover_cluster.sh thaw DIR NODE       ... and goes on
#   failover_cluster.sh rejoin DIR NODE     NODE, once killed, starts again
#   failover_cluster.sh switchover DIR      a planned failover
#   failover_cluster.sh primary DIR         the port of the node now primary
#   failover_cluster.sh stop DIR            kill everything, remove DIR
#
# `installed` says whether this machine can run it; without the packages
# it prints why and fails.
set -euo pipefail

pg_bin=${PG_BIN:-/usr/lib/postgresql/15/bin}
cgroot=$(findmnt -n -t cgroup2 -o TARGET 2>/dev/null | head -1 || true)

# Every cgroup of one cluster shares its folder's name, so several
# clusters (in namespaces of their own) never meet.
cgroup_of() { echo "$cgroot/recdb_$(basename "$1")_$2"; }

pg() {
  local dir=$1
  shift
  runuser -u postgres -- env HOME="$dir" XDG_CONFIG_HOME="$dir/config" XDG_DATA_HOME="$dir/share" \
    XDG_RUNTIME_DIR="$dir/run" PG_REGRESS_SOCK_DIR="$dir/run" PGHOST="$dir/run" PATH="$pg_bin:/usr/bin:/bin" "$@"
}

sql() { pg "$1" psql -h 127.0.0.1 -p "$2" -d "$3" -qAtc "$4"; }

# Starts the keeper (or monitor) of NODE inside the NODE's cgroup.
launch() {
  local dir=$1 node=$2 cg
  cg=$(cgroup_of "$dir" "$node")
  mkdir -p "$cg"
  (
    echo "$BASHPID" >"$cg/cgroup.procs"
    pg "$dir" pg_autoctl run --pgdata "$dir/$node"
  ) >>"$dir/$node.log" 2>&1 </dev/null &
  disown
}

states() {
  sql "$1" 6000 pg_auto_failover "select string_agg(nodename||'='||reportedstate,' ' order by nodename)
    from pgautofailover.node where reportedstate = goalstate" 2>/dev/null || true
}

# Polls the monitor until `states` says $2, at most $3 seconds.
wait_states() {
  local dir=$1 want=$2 limit=${3:-120} start=$SECONDS
  until [ "$(states "$dir")" = "$want" ]; do
    if [ $((SECONDS - start)) -ge "$limit" ]; then
      echo "failover_cluster: no \"$want\" within $limit s (states: $(states "$dir"))" >&2
      return 1
    fi
    sleep 0.2
  done
}

# A cgroup's files all report size 0: read them to tell.
empty_cgroup() { [ -z "$(cat "$1/cgroup.procs" 2>/dev/null)" ]; }

until_true() {
  local limit=$1 start=$SECONDS
  shift
  until "$@" >/dev/null 2>&1; do
    [ $((SECONDS - start)) -lt "$limit" ] || return 1
    sleep 0.2
  done
}

installed() {
  [ "$(id -u)" -eq 0 ] || { echo "failover_cluster: needs root"; return 1; }
  command -v pg_autoctl >/dev/null || { echo "failover_cluster: pg_autoctl is not installed"; return 1; }
  [ -x "$pg_bin/initdb" ] || { echo "failover_cluster: PostgreSQL is not installed"; return 1; }
  [ -n "$cgroot" ] && [ -w "$cgroot" ] || { echo "failover_cluster: no writable cgroup v2 mount"; return 1; }
}

start() {
  local dir=$1 setting n
  mkdir -p "$dir/run"
  chown -R postgres: "$dir"
  chmod 755 "$dir"
  local monitor=postgres://autoctl_node@127.0.0.1:6000/pg_auto_failover
  pg "$dir" pg_autoctl create monitor --pgdata "$dir/monitor" --pgport 6000 --hostname 127.0.0.1 \
    --auth trust --no-ssl >"$dir/create.log" 2>&1 || { cat "$dir/create.log" >&2; return 1; }
  launch "$dir" monitor
  until_true 60 sql "$dir" 6000 pg_auto_failover "select 1"
  # Unhealthy after 3 s without an answer, demoted 5 s later.
  for setting in health_check_period=1000 health_check_timeout=1000 health_check_max_retries=1 \
    health_check_retry_delay=500 node_considered_unhealthy_timeout=3000 primary_demote_timeout=5000; do
    sql "$dir" 6000 pg_auto_failover "ALTER SYSTEM SET pgautofailover.${setting%=*} = ${setting#*=}"
  done
  sql "$dir" 6000 pg_auto_failover "select pg_reload_conf()" >/dev/null
  for n in 1 2; do
    pg "$dir" pg_autoctl create postgres --pgdata "$dir/node$n" --pgport 600$n --hostname 127.0.0.1 \
      --name node$n --auth trust --no-ssl --monitor "$monitor" --dbname recdb >>"$dir/create.log" 2>&1 ||
      { cat "$dir/create.log" >&2; return 1; }
    pg "$dir" pg_autoctl config set --pgdata "$dir/node$n" timeout.network_partition_timeout 3 >/dev/null
    launch "$dir" node$n
    if [ $n = 1 ]; then
      wait_states "$dir" node1=single 60
      until_true 60 sql "$dir" 6001 recdb "select 1"
      # A partitioned primary stops itself in 5 s instead of 30.
      sql "$dir" 6001 recdb "ALTER SYSTEM SET wal_sender_timeout = '5s'"
      sql "$dir" 6001 recdb "select pg_reload_conf()" >/dev/null
    fi
  done
  wait_states "$dir" "node1=primary node2=secondary" 120
}

stop() {
  local dir=$1 node cg
  for node in node1 node2 monitor; do
    cg=$(cgroup_of "$dir" "$node")
    [ -d "$cg" ] || continue
    echo 0 >"$cg/cgroup.freeze" 2>/dev/null || true
    echo 1 >"$cg/cgroup.kill" 2>/dev/null || true
    until_true 10 empty_cgroup "$cg" || true
    rmdir "$cg" 2>/dev/null || true
  done
  [ -n "$dir" ] && rm -rf "$dir"
}

command=${1:-}
case "$command" in
  installed) installed ;;
  run)
    shift
    [ $# -gt 0 ] || { echo "usage: $0 run CMD [ARGS...]" >&2; exit 2; }
    installed >&2 || exit 1
    dir=$(mktemp -d /tmp/recdb-fo-XXXXXX)
    trap 'stop "$dir"' EXIT
    start "$dir"
    RECDB_FAILOVER_DIR=$dir "$@"
    ;;
  start) installed >&2 && start "${2:?usage: $0 start DIR}" ;;
  states) states "${2:?}" ;;
  wait) wait_states "${2:?}" "${3:?}" "${4:-120}" ;;
  kill) echo 1 >"$(cgroup_of "${2:?}" "${3:?}")/cgroup.kill" ;;
  freeze) echo 1 >"$(cgroup_of "${2:?}" "${3:?}")/cgroup.freeze" ;;
  thaw) echo 0 >"$(cgroup_of "${2:?}" "${3:?}")/cgroup.freeze" ;;
  rejoin)
    cg=$(cgroup_of "${2:?}" "${3:?}")
    until_true 30 empty_cgroup "$cg"
    launch "$2" "$3"
    ;;
  switchover) pg "${2:?}" pg_autoctl perform failover --pgdata "$2/monitor" >>"$2/switchover.log" 2>&1 ;;
  primary)
    sql "${2:?}" 6000 pg_auto_failover "select nodeport from pgautofailover.node
      where reportedstate in ('primary','wait_primary','single') and reportedstate = goalstate"
    ;;
  stop) stop "${2:?}" ;;
  *)
    echo "usage: $0 run CMD... | start DIR | states DIR | wait DIR STATES [S] | kill|freeze|thaw|rejoin DIR NODE |" \
      "switchover DIR | primary DIR | stop DIR" >&2
    exit 2
    ;;
esac
