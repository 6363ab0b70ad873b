#!/usr/bin/env bash
# Whole-program timings of the server with the real client:
#  1. a database of 1,000,000 records; `select` of all of them and a
#     `fileprint` sorted by name through dbserver and dbcli, beside the
#     sqlite3 shell writing the same query with ORDER BY into a file;
#  2. 100,000 insert lines piped into dbcli against a fresh database,
#     beside the same lines against a server that only reads each frame
#     and answers status 0 (what a connection per request costs here);
#  3. 50 raw protocol clients at once, with several storage pool sizes;
#  4. the latency of inserts while 1,000 idle connections are open.
#
# usage: bench/server_bench.sh [BUILD_DIR]   (default build-bench, made
# here; RECORDS and INSERTS change the sizes). Needs port 5555 free; works
# in a temporary folder.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
records=${RECORDS:-1000000}
inserts=${INSERTS:-100000}
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DRECDB_BENCH=ON -DRECDB_TESTS=OFF \
  -- -j2 --target dbserver dbcli server_load frame_only_server idle_latency >/dev/null
server="$build/dbserver"
client="$build/dbcli"

source "$root/bench/server_process.sh"
require_free_port

work=$(mktemp -d /tmp/recdb-bench-XXXXXX)
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT


echo "== select and fileprint of $records records"
db="$work/big.sqlite"
# The server makes the table; the shell fills it in one transaction, which
# is far quicker than a million requests and gives the same rows.
start_server --db "$db"
stop_server
sqlite3 "$db" >/dev/null <<SQL
PRAGMA journal_mode=WAL;
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < $records)
INSERT INTO records (db, name, grp, rating_num, rating_den, info)
SELECT 0, printf('r%08x', (x * 2654435761) % 4294967296), x % 1000, x % 97, x % 13 + 1,
       CASE WHEN x % 2 = 0 THEN 'info' || x END
FROM n;
SQL
start_server --db "$db"

t0=$(now)
printf 'select\nfileprint name group rating info sort name end %s\nexit\n' "$work/client.txt" | "$client" >"$work/client.out"
t1=$(now)
stop_server
t2=$(now)
sqlite3 -separator $'\t' "$db" \
  "SELECT name, grp, rating_num || '.' || rating_den, info FROM records WHERE db = 0 ORDER BY name" >"$work/shell.txt"
t3=$(now)

grep -q ':: The Printing in file is done successfully.' "$work/client.out" || {
  echo "bench: the client did not print:" >&2
  cat "$work/client.out" >&2
  exit 1
}
client_lines=$(wc -l <"$work/client.txt")
shell_lines=$(wc -l <"$work/shell.txt")
client_time=$(elapsed "$t0" "$t1")
shell_time=$(elapsed "$t2" "$t3")
printf 'dbserver + dbcli: %6.2f s  (%s lines)\n' "$client_time" "$client_lines"
printf 'sqlite3 shell:    %6.2f s  (%s lines)\n' "$shell_time" "$shell_lines"
printf 'ratio:            %6.2f (target at most 1.5)\n' "$(divide "$client_time" "$shell_time")"
[ "$client_lines" -eq "$records" ] || echo "bench: the client listed $client_lines of $records records" >&2
if cmp -s "$work/client.txt" "$work/shell.txt"; then
  echo "the two files are identical"
else
  echo "bench: the two files differ" >&2
fi

echo "== $inserts inserts piped into dbcli, beside a server that only answers the frame"
awk -v n="$inserts" 'BEGIN { for (i = 0; i < n; i++) printf "insert name=k%07d group=%d rating=%d.%d info=i%d\n", i, i % 100, i % 9, i % 7 + 1, i }' \
  >"$work/inserts.txt"
echo exit >>"$work/inserts.txt"

"$build/bench/frame_only_server" 2>>"$work/server.log" &
server_pid=$!
for _ in $(seq 200); do port_answers && break; sleep 0.05; done
t0=$(now)
"$client" <"$work/inserts.txt" >"$work/frame_only.out"
t1=$(now)
stop_server
frame_ok=$(grep -c ':: New Data is inserted successfully.' "$work/frame_only.out" || true)
frame_rate=$(divide "$frame_ok" "$(elapsed "$t0" "$t1")")

start_server --db "$work/inserts.sqlite"
t0=$(now)
"$client" <"$work/inserts.txt" >"$work/inserts.out"
t1=$(now)
stop_server
ok=$(grep -c ':: New Data is inserted successfully.' "$work/inserts.out" || true)
insert_time=$(elapsed "$t0" "$t1")
insert_rate=$(divide "$ok" "$insert_time")
printf 'inserts:          %6.2f s  (%s acknowledged)\n' "$insert_time" "$ok"
printf 'rate:             %6.0f inserts/s (target at least 10000)\n' "$insert_rate"
printf 'frame only:       %6.0f answers/s (%s answered)\n' "$frame_rate" "$frame_ok"
printf 'ratio:            %6.2f of the frame-only rate (target at least 0.9)\n' "$(divide "$insert_rate" "$frame_rate")"

echo "== 50 clients at once, 400 inserts each"
for workers in 1 2 4 8; do
  rm -f "$work"/load.sqlite*
  start_server --db "$work/load.sqlite" --workers "$workers"
  printf 'workers %3d: ' "$workers"
  "$build/bench/server_load" 50 400
  stop_server
done

echo "== inserts with 1,000 idle connections open (target: median under 5 ms, max under 100 ms)"
rm -f "$work"/idle.sqlite*
start_server --db "$work/idle.sqlite" --timeout 60
"$build/bench/idle_latency" 1000 2000
stop_server
