#!/usr/bin/env bash
# A bounded soak of the server: mixed requests from many clients for a
# while, the server killed with SIGKILL and restarted once a minute. Prints
# the server's memory and open descriptors every ten seconds (they must
# stay flat between restarts), then the clients' counters: requests served,
# requests the kills left unanswered, acknowledged writes, and how many
# acknowledged states were checked, with none lost.
#
# usage: bench/soak.sh [BUILD_DIR]   (default build-bench, made here)
#   SECONDS_TOTAL (600), CLIENTS (20), KILL_EVERY (60 seconds), SYNC (normal)
# Needs port 5555 free; works in a temporary folder. Not part of the tests.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
total=${SECONDS_TOTAL:-600}
clients=${CLIENTS:-20}
kill_every=${KILL_EVERY:-60}
sync=${SYNC:-normal}
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DRECDB_BENCH=ON -DRECDB_TESTS=OFF \
  -- -j2 --target dbserver soak_clients >/dev/null
server="$build/dbserver"

port_answers() { (exec 3<>/dev/tcp/127.0.0.1/5555) 2>/dev/null; }
if port_answers; then
  echo "soak: port 5555 is taken; stop that server first" >&2
  exit 1
fi

work=$(mktemp -d /tmp/recdb-soak-XXXXXX)
server_pid=""
clients_pid=""
cleanup() {
  [ -n "$clients_pid" ] && kill "$clients_pid" 2>/dev/null || true
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

start_server() {
  "$server" --store "sqlite:$work/soak.sqlite" --sync "$sync" 2>>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 200); do
    port_answers && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "soak: the server did not start" >&2
  cat "$work/server.log" >&2
  exit 1
}

# Resident memory (kB) and open descriptors of the running server.
sample() {
  local rss fds
  rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$server_pid/status" 2>/dev/null || echo "?")
  fds=$(ls "/proc/$server_pid/fd" 2>/dev/null | wc -l)
  printf '%5ds  pid %-7d  rss %6s kB  descriptors %4s\n' "$1" "$server_pid" "$rss" "$fds"
}

start_server
"$build/bench/soak_clients" "$total" "$clients" >"$work/clients.out" 2>"$work/clients.err" &
clients_pid=$!
echo "soak: $clients clients for $total s, sync $sync, kill -9 and restart every $kill_every s"
kills=0
start=$(date +%s)
peak_rss=0
peak_fds=0
while kill -0 "$clients_pid" 2>/dev/null; do
  sleep 10
  elapsed=$(($(date +%s) - start))
  line=$(sample "$elapsed")
  echo "$line"
  rss=$(awk '{ print $5 }' <<<"$line")
  fds=$(awk '{ print $8 }' <<<"$line")
  [[ "$rss" =~ ^[0-9]+$ ]] && ((rss > peak_rss)) && peak_rss=$rss
  [[ "$fds" =~ ^[0-9]+$ ]] && ((fds > peak_fds)) && peak_fds=$fds
  if ((elapsed < total && elapsed / kill_every > kills)); then
    kill -KILL "$server_pid"
    wait "$server_pid" 2>/dev/null || true
    kills=$((kills + 1))
    echo "       kill -9 number $kills; restarting"
    start_server
  fi
done
status=0
wait "$clients_pid" || status=$?
clients_pid=""
echo "soak: $kills kills; peak rss $peak_rss kB, peak descriptors $peak_fds"
cat "$work/clients.out"
if [ -s "$work/clients.err" ]; then head -20 "$work/clients.err"; fi
echo "soak: storage failures logged by the server: $(grep -c 'storage failure\|inserting\|removing\|reading\|counting' "$work/server.log" || true)"
exit "$status"
