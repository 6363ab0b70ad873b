#!/usr/bin/env bash
# Failovers under load: a cluster with automatic failover
# (scripts/failover_cluster.sh), one dbserver given both data nodes, and
# CLIENTS threads inserting unique names all along. ROUNDS times the
# primary's machine is killed (and rejoins), then ROUNDS planned
# switchovers. For each: the seconds until inserts sent after the fault are
# answered again and the inserts refused; at the end every acknowledged
# insert is looked up on the primary (lost must be 0) and every refused one
# (stored only when the server logged its outcome unknown).
#
#   bash bench/failover.sh [BUILD_DIR]         # 5 kills, 5 switchovers
#   ROUNDS=1 bash bench/failover.sh            # a quick check that it runs
#   CLIENTS=4 PACE_MS=25 bash bench/failover.sh
# BUILD_DIR (default build-bench) is built here in Release with the
# benchmarks.
#
# Root, cgroup v2 and the failover packages (scripts/setup.sh); it runs in
# a network namespace of its own, so port 5555 stays free.
set -euo pipefail
cd "$(dirname "$0")/.."
if ! why=$(bash scripts/failover_cluster.sh installed); then
  echo "failover bench: skipped: $why"
  exit 0
fi
if [ -z "${RECDB_FAILOVER_NAMESPACE:-}" ]; then
  exec unshare -n env RECDB_FAILOVER_NAMESPACE=1 bash "$0" "$@"
fi
ip link set lo up

rounds=${ROUNDS:-5}
clients=${CLIENTS:-4}
pace=${PACE_MS:-25}
build=${1:-build-bench}
cluster_script=scripts/failover_cluster.sh
bash scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Release -DRECDB_BENCH=ON -DRECDB_TESTS=OFF \
  -- -j2 --target dbserver failover_load >/dev/null

work=$(mktemp -d /tmp/recdb-fobench-XXXXXX)
chmod 755 "$work"
dir=$work/$(basename "$work")  # names its cgroups: unique
server_pid="" load_pid=""
cleanup() {
  [ -z "$load_pid" ] || kill "$load_pid" 2>/dev/null || true
  [ -z "$server_pid" ] || kill "$server_pid" 2>/dev/null || true
  wait 2>/dev/null || true
  bash "$cluster_script" stop "$dir" || true
  rm -rf "$work"
}
trap cleanup EXIT

now_ms() { date +%s%3N; }
node_of_port() { [ "$1" = 6001 ] && echo node1 || echo node2; }
other_of() { [ "$1" = node1 ] && echo node2 || echo node1; }
settled() { # PRIMARY: the states once both nodes have settled, in name order
  [ "$1" = node1 ] && echo "node1=primary node2=secondary" || echo "node1=secondary node2=primary"
}

echo "failover bench: setting up the cluster"
bash "$cluster_script" start "$dir"
"$build/dbserver" --store "host=127.0.0.1,127.0.0.1 port=6001,6002 dbname=recdb user=postgres \
target_session_attrs=read-write" --workers 8 2>"$work/server.log" &
server_pid=$!
until (exec 3<>/dev/tcp/127.0.0.1/5555) 2>/dev/null; do
  kill -0 "$server_pid" || { cat "$work/server.log" >&2; exit 1; }
  sleep 0.1
done
"$build/bench/failover_load" "$clients" "$pace" >"$work/requests" &
load_pid=$!
sleep 2  # some load before the first fault

faults=()
for kind in kill switchover; do
  for round in $(seq "$rounds"); do
    primary=$(node_of_port "$(bash "$cluster_script" primary "$dir")")
    other=$(other_of "$primary")
    at=$(now_ms)
    faults+=("$kind $at")
    if [ "$kind" = kill ]; then
      bash "$cluster_script" kill "$dir" "$primary"
      bash "$cluster_script" wait "$dir" "$other=wait_primary"
      bash "$cluster_script" rejoin "$dir" "$primary"
      bash "$cluster_script" wait "$dir" "$(settled "$other")"
    else
      bash "$cluster_script" switchover "$dir"
      bash "$cluster_script" wait "$dir" "$(settled "$other")"
    fi
    echo "failover bench: $kind $round done"
    sleep 2  # load on the settled cluster before the next fault
  done
done
kill "$load_pid"
wait "$load_pid" || true
load_pid=""

port=$(bash "$cluster_script" primary "$dir")
runuser -u postgres -- psql -h "$dir/run" -p "$port" -d recdb -qAtc \
  "SELECT convert_from(name, 'SQL_ASCII') FROM records WHERE db = 0" | sort >"$work/stored"
unknown=$(grep -c "outcome unknown" "$work/server.log" || true)

printf '%s\n' "${faults[@]}" >"$work/faults"
# Per fault: the longest stretch without any acknowledged insert (by the
# answers' times), the longest single request, and the refusals of the
# requests sent until the next fault.
sort -n -k4,4 "$work/requests" | awk -v faults="$work/faults" '
  BEGIN { while ((getline line < faults) > 0) { split(line, f, " "); n++; kind[n] = f[1]; at[n] = f[2] } }
  function round(t,   i) { for (i = n; i >= 1 && t < at[i]; i--) {} return i }
  {
    if ($2 == 0) {
      i = round($4)
      if (i >= 1 && prev != "" && $4 - prev > gap[i]) gap[i] = $4 - prev
      prev = $4
    }
    i = round($3)
    if (i < 1) next
    if ($4 - $3 > longest[i]) longest[i] = $4 - $3
    if ($2 != 0) refused[i]++
  }
  END {
    printf "%-10s %-30s %-17s %s\n", "fault", "no insert acknowledged for", "longest request", "refused"
    for (i = 1; i <= n; i++)
      printf "%-10s %-30s %-17s %d\n", kind[i], sprintf("%.1f s", gap[i] / 1000), sprintf("%.1f s", longest[i] / 1000), refused[i]
  }'

awk '$2 == 0 { print $1 }' "$work/requests" | sort >"$work/acknowledged"
awk '$2 != 0 { print $1 }' "$work/requests" | sort >"$work/refused"
lost=$(comm -23 "$work/acknowledged" "$work/stored" | wc -l)
refused_stored=$(comm -12 "$work/refused" "$work/stored" | wc -l)
echo "requests: $(wc -l <"$work/requests"), acknowledged: $(wc -l <"$work/acknowledged"), refused: $(wc -l <"$work/refused")"
echo "acknowledged inserts lost: $lost (must be 0)"
echo "refused inserts stored all the same: $refused_stored; outcomes logged unknown: $unknown"
echo "server log: $(grep -c "store lost" "$work/server.log" || true) outages, $(grep -c "commit of transaction" "$work/server.log" || true) commits cut off"
[ "$lost" -eq 0 ] && [ "$refused_stored" -le "$unknown" ]
