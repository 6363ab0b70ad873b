#!/usr/bin/env bash
# The server under each attack on its resources, beside a normal client
# that inserts every 50 ms (targets: median under 50 ms, max under 1 s):
#   quiet                no attack
#   unread-selects       UNREAD (default 300) whole-database selects whose
#                        readers take nothing
#   overlapping-readers  a new slow reader every 4 s and 4 clients
#                        inserting flat out (the write-ahead log: under
#                        256 MB, back under 64 MB within 10 s after)
#   guessers             GUESSERS (default 1000) connections guessing the
#                        password (refusals a second within the budget)
# For each: the normal client's latency, and the server's memory (RSS),
# descriptors and write-ahead log size every second during the attack and
# for 10 s after it.
#
# usage: bench/attack_bench.sh [BUILD_DIR]   (default build-bench, made here;
# RECORDS (default 300000), ATTACK_SECONDS (default 30), UNREAD and GUESSERS change
# the sizes). Needs port 5555 free.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
records=${RECORDS:-300000}
seconds=${ATTACK_SECONDS:-30}
unread=${UNREAD:-300}
guessers=${GUESSERS:-1000}
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DRECDB_BENCH=ON -DRECDB_TESTS=OFF \
  -- -j2 --target dbserver attack_latency >/dev/null
server="$build/dbserver"

source "$root/bench/server_process.sh"
require_free_port

work=$(mktemp -d /tmp/recdb-attack-bench-XXXXXX)
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

db="$work/attack.sqlite"
# The records, made by the engine in one statement.
sqlite3 "$db" "CREATE TABLE records (db INTEGER NOT NULL, name TEXT NOT NULL, grp INTEGER NOT NULL,
  rating_num INTEGER NOT NULL, rating_den INTEGER NOT NULL, info TEXT, PRIMARY KEY (db, name)) WITHOUT ROWID;
  WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < $records)
  INSERT INTO records SELECT 0, 'r' || i, i % 100, i % 7, 1 + i % 5, 'info' || i FROM n;
  PRAGMA journal_mode=WAL;" >/dev/null

# Prints RSS (MB), descriptors and the log's size (MB) once a second.
sample() {
  local label=$1 count=$2
  for _ in $(seq "$count"); do
    local rss fds wal
    rss=$(awk '/VmRSS/ { printf "%.1f", $2 / 1024 }' "/proc/$server_pid/status")
    fds=$(ls "/proc/$server_pid/fd" | wc -l)
    wal=$(stat -c %s "$db-wal" 2>/dev/null || echo 0)
    echo "  $label: rss ${rss} MB, ${fds} descriptors, log $(divide "$wal" 1048576) MB"
    sleep 1
  done
}

run_attack() {
  local attack=$1 count=${2:-}
  shift 2 || true
  echo "== $attack $count"
  start_server --db "$db" "$@"
  sample idle 1
  sample during "$seconds" &
  local sampler=$!
  "$build/bench/attack_latency" "$attack" "$seconds" $count
  wait "$sampler"
  sample after 10
  stop_server
}

run_attack quiet ""
run_attack unread-selects "$unread" --timeout 600
run_attack overlapping-readers ""
BENCH_PASSWORD=right run_attack guessers "$guessers" --password right
