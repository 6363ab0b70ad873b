#!/usr/bin/env bash
# The two stores side by side, with the real client, in one run:
#  1. `select` of 1,000,000 records and a `fileprint` sorted by name (the
#     sqlite3 shell's ORDER BY into a file beside them), with the server's
#     processor time for the select beside the sqlite3 shell's for the
#     same query into /dev/null (target: at most 1.5x);
#  2. selective selects over those records: a name pattern and a narrow
#     group range (target: under 20 ms on both stores, whole dbcli process
#     included), and a group range over every record;
#  3. 100,000 insert lines piped into dbcli, into a database number of
#     their own;
#  4. 50 raw protocol clients at once, 400 inserts each.
# At the end the PostgreSQL store beside the SQLite store (targets: whole
# select at most 2x the time, inserts at least 0.8x the rate).
# PostgreSQL is a throwaway cluster (scripts/pg_cluster.sh), removed at the
# end.
#
# usage: bench/store_bench.sh [BUILD_DIR]   (default build-bench, made here;
# RECORDS and INSERTS change the sizes). Needs port 5555 free.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
records=${RECORDS:-1000000}
inserts=${INSERTS:-100000}
bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DRECDB_BENCH=ON -DRECDB_TESTS=OFF \
  -- -j2 --target dbserver dbcli server_load >/dev/null
server="$build/dbserver"
client="$build/dbcli"

source "$root/bench/server_process.sh"
require_free_port

work=$(mktemp -d /tmp/recdb-store-bench-XXXXXX)
cleanup() {
  stop_server
  [ -f "$work/pg.state" ] && bash "$root/scripts/pg_cluster.sh" stop "$work/pg.state" >/dev/null 2>&1
  rm -rf "$work"
}
trap cleanup EXIT

bash "$root/scripts/pg_cluster.sh" start "$work/pg.state" >/dev/null
pg=$(cat "$work/pg.state")
sqlite="sqlite:$work/big.sqlite"

# The same rows in both stores, made by each engine in one statement (far
# quicker than a million requests). The server makes the table first.
# PostgreSQL is vacuumed after the load, as autovacuum would do shortly,
# so a select in name order can read the key alone.
fill_sqlite() {
  fill_store "$work/big.sqlite" "$records"
}
fill_postgres() {
  psql "$pg" -q -v ON_ERROR_STOP=1 >/dev/null <<SQL
INSERT INTO records (db, name, grp, rating_num, rating_den, info)
SELECT 0, convert_to('r' || lpad(to_hex((x::int8 * 2654435761) % 4294967296), 8, '0'), 'UTF8'),
       x % 1000, x % 97, x % 13 + 1,
       CASE WHEN x % 2 = 0 THEN convert_to('info' || x, 'UTF8') END
FROM generate_series(1, $records) AS x;
VACUUM ANALYZE records;
SQL
}

# Processor time (user and system) a process has used, in seconds.
cpu_seconds() {
  awk -v tick="$(getconf CLK_TCK)" '{ sub(/.*\) /, ""); printf "%.3f", ($12 + $13) / tick }' "/proc/$1/stat"
}

# Best of five whole dbcli runs of one select, in milliseconds.
selective_ms() {
  local best=""
  for _ in 1 2 3 4 5; do
    local t0 t1 ms
    t0=$(now)
    printf '%s\nexit\n' "$1" | "$client" >"$work/selective.out"
    t1=$(now)
    grep -q ':: The Selecting is done successfully.' "$work/selective.out" || { echo "bench: $1 failed" >&2; exit 1; }
    ms=$(awk -v a="$t0" -v b="$t1" 'BEGIN { printf "%.1f", (b - a) * 1000 }')
    if [ -z "$best" ] || awk -v a="$ms" -v b="$best" 'BEGIN { exit !(a < b) }'; then best=$ms; fi
  done
  echo "$best"
}

awk -v n="$inserts" 'BEGIN { print 7; for (i = 0; i < n; i++) printf "insert name=k%07d group=%d rating=%d.%d info=i%d\n", i, i % 100, i % 9, i % 7 + 1, i }' \
  >"$work/inserts.txt"
echo exit >>"$work/inserts.txt"

for store in sqlite postgresql; do
  if [ "$store" = sqlite ]; then spec=$sqlite; else spec=$pg; fi
  echo "== $store"
  start_server --store "$spec"
  stop_server
  "fill_${store/postgresql/postgres}"
  start_server --store "$spec"

  cpu0=$(cpu_seconds "$server_pid")
  t0=$(now)
  printf 'select\nfileprint name group rating info sort name end %s\nexit\n' "$work/$store.txt" | "$client" >"$work/$store.out"
  t1=$(now)
  cpu1=$(cpu_seconds "$server_pid")
  grep -q ':: The Printing in file is done successfully.' "$work/$store.out" || { echo "bench: $store listing failed" >&2; exit 1; }
  whole=$(elapsed "$t0" "$t1")
  echo "$whole" >"$work/$store.whole"
  awk -v a="$cpu0" -v b="$cpu1" 'BEGIN { printf "%.3f", b - a }' >"$work/$store.cpu"
  printf 'select + fileprint by name: %6.2f s  (%s lines)\n' "$whole" "$(wc -l <"$work/$store.txt")"
  printf 'server processor time, select: %6.3f s\n' "$(cat "$work/$store.cpu")"
  if [ "$store" = sqlite ]; then
    # The shell reads the same rows before the inserts below add to them.
    query="SELECT name, grp, rating_num || '.' || rating_den, info FROM records WHERE db = 0 ORDER BY name"
    t0=$(now)
    sqlite3 -separator $'\t' "$work/big.sqlite" "$query" >"$work/shell.txt"
    t1=$(now)
    printf 'sqlite3 shell, ORDER BY:    %6.2f s\n' "$(elapsed "$t0" "$t1")"
    TIMEFORMAT='%3U %3S'
    shell_cpu=$( { time sqlite3 "$work/big.sqlite" \
      "SELECT name, grp, rating_num, rating_den, info FROM records WHERE db = 0 ORDER BY name" >/dev/null; } 2>&1 |
      awk '{ printf "%.3f", $1 + $2 }')
    printf 'sqlite3 processor time, same query: %6.3f s; the server %.2fx (target at most 1.5)\n' \
      "$shell_cpu" "$(divide "$(cat "$work/$store.cpu")" "$shell_cpu")"
  fi
  printf 'select name=r1a* end:       %6s ms (target under 20)\n' "$(selective_ms 'select name=r1a* end')"
  printf 'select group=10-12 end:     %6s ms (target under 20)\n' "$(selective_ms 'select group=10-12 end')"
  printf 'select group=0-999 end:     %6s ms (every record)\n' "$(selective_ms 'select group=0-999 end')"

  t0=$(now)
  "$client" <"$work/inserts.txt" >"$work/$store.inserts.out"
  t1=$(now)
  ok=$(grep -c ':: New Data is inserted successfully.' "$work/$store.inserts.out" || true)
  rate=$(divide "$ok" "$(elapsed "$t0" "$t1")")
  echo "$rate" >"$work/$store.piped"
  printf '%s piped inserts:     %6.0f inserts/s (%s acknowledged)\n' "$inserts" "$rate" "$ok"
  "$build/bench/server_load" 50 400 | tee "$work/$store.load"
  sed -n 's/.* s, \([0-9.]*\)\/s,.*/\1/p' "$work/$store.load" >"$work/$store.clients"
  stop_server
done

echo "== beside each other"
ratio() { divide "$(cat "$work/postgresql.$1")" "$(cat "$work/sqlite.$1")"; }
printf 'PostgreSQL / SQLite store, whole select: %.2f (target at most 2)\n' "$(ratio whole)"
printf 'PostgreSQL / SQLite store, piped inserts: %.2f (target at least 0.8)\n' "$(ratio piped)"
printf 'PostgreSQL / SQLite store, 50 clients: %.2f (target at least 0.8)\n' "$(ratio clients)"
if cmp -s "$work/sqlite.txt" "$work/postgresql.txt" && cmp -s "$work/sqlite.txt" "$work/shell.txt"; then
  echo "the three files are identical"
else
  echo "bench: the files differ" >&2
fi
