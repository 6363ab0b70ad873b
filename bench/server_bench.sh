#!/usr/bin/env bash
# Whole-program timings of the server, side by side in one run, each figure
# the median of ROUNDS rounds (default 3):
#  1. INSERTS insert lines piped into one dbcli, against this server, the
#     server of commit f135401 (a thread per connection, built here from a
#     git worktree), the event-loop frame-only server and a blocking
#     thread-per-connection frame-only server (both only read the frame and
#     answer status 0);
#  2. 50 raw protocol clients at once (bench/server_load), against the same
#     four, this server with --sync normal and with --sync full, beside one
#     client at a time with --sync full (the serial rate);
#  3. `select` and a `fileprint` sorted by name of RECORDS records through
#     dbserver and dbcli, beside the sqlite3 shell writing the same query
#     with ORDER BY into a file; and the server's processor time for the
#     select beside sqlite3's own for the query;
#  4. system calls per insert (strace -f -c over STRACE_INSERTS piped
#     inserts, less a run without them) of this server and of f135401's;
#  5. the latency of inserts while IDLE idle connections are open.
# Each line says the target it is held against.
#
# usage: bench/server_bench.sh [BUILD_DIR]   (default build-bench, made
# here; RECORDS, INSERTS, CLIENT_REQUESTS, STRACE_INSERTS, IDLE and ROUNDS
# change the sizes). Needs port 5555 free; works in a temporary folder.
# Run it alone on a quiet machine: a figure taken under load is no verdict.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-bench}
records=${RECORDS:-1000000}
inserts=${INSERTS:-20000}
client_requests=${CLIENT_REQUESTS:-400}
strace_inserts=${STRACE_INSERTS:-1000}
idle=${IDLE:-1000}
rounds=${ROUNDS:-3}
old_commit=f135401

bash "$root/scripts/build.sh" "$build" -DCMAKE_BUILD_TYPE=Release -DRECDB_BENCH=ON -DRECDB_TESTS=OFF \
  -- -j2 --target dbserver dbcli server_load frame_only_server blocking_frame_server idle_latency >/dev/null
new_server="$build/dbserver"
client="$build/dbcli"
loop_frame_server="$build/bench/frame_only_server"
blocking_frame_server="$build/bench/blocking_frame_server"

# The older server, from a worktree of its own, built once and kept.
old_src="$build/$old_commit-src"
old_build="$build/$old_commit-build"
if [ ! -d "$old_src" ]; then
  # A build folder removed by hand leaves its worktree registered.
  git -C "$root" worktree prune
  git -C "$root" worktree add --detach "$old_src" "$old_commit" >/dev/null 2>&1
fi
cmake -S "$old_src" -B "$old_build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRECDB_TESTS=OFF >/dev/null
cmake --build "$old_build" -j2 --target dbserver >/dev/null
old_server=$(find "$old_build" -maxdepth 2 -type f -name dbserver -perm -u+x | head -n 1)

source "$root/bench/server_process.sh"
require_free_port

work=$(mktemp -d /tmp/recdb-bench-XXXXXX)
cleanup() {
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

# The middle one of the numbers given.
median() { printf '%s\n' "$@" | sort -g | awk '{ v[NR] = $1 } END { print v[int((NR + 1) / 2)] }'; }

# Starts server binary $1 with the rest as its options.
start() {
  server=$1
  shift
  start_server "$@"
}

# Inserts per second of the insert lines piped into dbcli, server already up.
piped_rate() {
  local t0 t1 ok
  t0=$(now)
  "$client" <"$work/inserts.txt" >"$work/piped.out"
  t1=$(now)
  ok=$(grep -c ':: New Data is inserted successfully.' "$work/piped.out" || true)
  [ "$ok" -eq "$inserts" ] || echo "bench: $ok of $inserts inserts acknowledged" >&2
  divide "$ok" "$(elapsed "$t0" "$t1")"
}

# Requests per second of 50 clients at once (or $2 clients), server already up.
load_rate() {
  "$build/bench/server_load" "${2:-50}" "$1" | sed -n 's/.*, \([0-9.]*\)\/s,.*/\1/p'
}

awk -v n="$inserts" 'BEGIN { for (i = 0; i < n; i++) printf "insert name=k%07d group=%d rating=%d.%d info=i%d\n", i, i % 100, i % 9, i % 7 + 1, i }' \
  >"$work/inserts.txt"
echo exit >>"$work/inserts.txt"

echo "== $inserts inserts piped into one dbcli (median of $rounds)"
declare -A piped
for round in $(seq "$rounds"); do
  rm -f "$work"/piped-*.sqlite*
  start "$new_server" --db "$work/piped-new.sqlite"
  piped[new]+=" $(piped_rate)"
  stop_server
  start "$old_server" --db "$work/piped-old.sqlite"
  piped[old]+=" $(piped_rate)"
  stop_server
  start "$loop_frame_server"
  piped[loop]+=" $(piped_rate)"
  stop_server
  start "$blocking_frame_server"
  piped[blocking]+=" $(piped_rate)"
  stop_server
done
for kind in new old loop blocking; do piped[$kind]=$(median ${piped[$kind]}); done
printf 'dbserver:                      %7.0f inserts/s\n' "${piped[new]}"
printf 'dbserver of %s:           %7.0f inserts/s\n' "$old_commit" "${piped[old]}"
printf 'frame-only, event loop:        %7.0f answers/s\n' "${piped[loop]}"
printf 'frame-only, blocking threads:  %7.0f answers/s\n' "${piped[blocking]}"
printf 'against %s:               %7.2f (target at least 1.0)\n' "$old_commit" "$(divide "${piped[new]}" "${piped[old]}")"
printf 'against the blocking one:      %7.2f (target at least 0.85)\n' "$(divide "${piped[new]}" "${piped[blocking]}")"

echo "== 50 clients at once, $client_requests inserts each (median of $rounds)"
declare -A load
for round in $(seq "$rounds"); do
  rm -f "$work"/load-*.sqlite*
  start "$new_server" --db "$work/load-normal.sqlite"
  load[normal]+=" $(load_rate "$client_requests")"
  stop_server
  start "$new_server" --db "$work/load-full.sqlite" --sync full
  load[full]+=" $(load_rate "$client_requests")"
  stop_server
  start "$new_server" --db "$work/load-serial.sqlite" --sync full
  load[serial]+=" $(load_rate "$client_requests" 1)"
  stop_server
  start "$old_server" --db "$work/load-old.sqlite"
  load[old]+=" $(load_rate "$client_requests")"
  stop_server
  start "$loop_frame_server"
  load[loop]+=" $(load_rate "$client_requests")"
  stop_server
  start "$blocking_frame_server"
  load[blocking]+=" $(load_rate "$client_requests")"
  stop_server
done
for kind in normal full serial old loop blocking; do load[$kind]=$(median ${load[$kind]}); done
better_frame=$(awk -v a="${load[loop]}" -v b="${load[blocking]}" 'BEGIN { print (a > b ? a : b) }')
printf 'dbserver, --sync normal:       %7.0f inserts/s\n' "${load[normal]}"
printf 'dbserver, --sync full:         %7.0f inserts/s\n' "${load[full]}"
printf 'one client, --sync full:       %7.0f inserts/s\n' "${load[serial]}"
printf 'dbserver of %s:           %7.0f inserts/s\n' "$old_commit" "${load[old]}"
printf 'frame-only, event loop:        %7.0f answers/s\n' "${load[loop]}"
printf 'frame-only, blocking threads:  %7.0f answers/s\n' "${load[blocking]}"
printf 'normal against the better frame-only: %5.2f (target at least 0.8)\n' "$(divide "${load[normal]}" "$better_frame")"
printf 'full against one client:              %5.2f (target at least 5)\n' "$(divide "${load[full]}" "${load[serial]}")"

echo "== select and fileprint of $records records (median of $rounds)"
db="$work/big.sqlite"
# The server makes the table; the shell fills it in one transaction, which
# is far quicker than a million requests and gives the same rows.
start "$new_server" --db "$db"
stop_server
fill_store "$db" "$records"
query="SELECT name, grp, rating_num || '.' || rating_den, info FROM records WHERE db = 0 ORDER BY name"
ticks=$(getconf CLK_TCK)
# Processor seconds (user and system) the running server has used so far.
server_cpu() { awk -v t="$ticks" '{ printf "%.3f", ($14 + $15) / t }' "/proc/$server_pid/stat"; }
client_times=""
shell_times=""
server_cpus=""
shell_cpus=""
for round in $(seq "$rounds"); do
  start "$new_server" --db "$db"
  c0=$(server_cpu)
  t0=$(now)
  printf 'select\nfileprint name group rating info sort name end %s\nexit\n' "$work/client.txt" | "$client" >"$work/client.out"
  t1=$(now)
  c1=$(server_cpu)
  stop_server
  t2=$(now)
  sqlite3 -separator $'\t' "$db" "$query" >"$work/shell.txt"
  t3=$(now)
  shell_cpu=$( { /usr/bin/time -f '%U %S' sqlite3 "$db" "$query" >/dev/null; } 2>&1 | awk '{ print $1 + $2 }')
  client_times+=" $(elapsed "$t0" "$t1")"
  shell_times+=" $(elapsed "$t2" "$t3")"
  server_cpus+=" $(elapsed "$c0" "$c1")"
  shell_cpus+=" $shell_cpu"
done
grep -q ':: The Printing in file is done successfully.' "$work/client.out" || {
  echo "bench: the client did not print:" >&2
  cat "$work/client.out" >&2
  exit 1
}
client_time=$(median $client_times)
shell_time=$(median $shell_times)
server_time=$(median $server_cpus)
sqlite_time=$(median $shell_cpus)
printf 'dbserver + dbcli:      %6.2f s  (%s lines)\n' "$client_time" "$(wc -l <"$work/client.txt")"
printf 'sqlite3 shell:         %6.2f s  (%s lines)\n' "$shell_time" "$(wc -l <"$work/shell.txt")"
printf 'ratio:                 %6.2f (target at most 0.6)\n' "$(divide "$client_time" "$shell_time")"
printf 'server processor time: %6.2f s, sqlite3 for the query %.2f s: %.2f (target at most 1.5)\n' \
  "$server_time" "$sqlite_time" "$(divide "$server_time" "$sqlite_time")"
if cmp -s "$work/client.txt" "$work/shell.txt"; then
  echo "the two files are identical"
else
  echo "bench: the two files differ" >&2
fi

echo "== system calls per insert (strace -f -c, $strace_inserts piped inserts)"
head -n "$strace_inserts" "$work/inserts.txt" >"$work/few.txt"
echo exit >>"$work/few.txt"
echo exit >"$work/none.txt"
# Every system call of a server that serves `$2` and then a closeserver.
traced_calls() {
  rm -f "$work"/traced.sqlite*
  start strace -f -c -o "$work/strace.txt" "$1" --db "$work/traced.sqlite"
  "$client" <"$2" >/dev/null
  printf 'closeserver\nexit\n' | "$client" >/dev/null
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
  awk '$NF == "total" { print $4 }' "$work/strace.txt"
}
per_insert() {
  local with without
  with=$(traced_calls "$1" "$work/few.txt")
  without=$(traced_calls "$1" "$work/none.txt")
  divide "$((with - without))" "$strace_inserts"
}
new_calls=$(per_insert "$new_server")
cp "$work/strace.txt" "$work/strace-new.txt"
old_calls=$(per_insert "$old_server")
printf 'dbserver:             %6.1f calls per insert\n' "$new_calls"
printf 'dbserver of %s:  %6.1f calls per insert (target: dbserver at most this)\n' "$old_commit" "$old_calls"

echo "== inserts with $idle idle connections open (target: median under 5 ms, max under 100 ms)"
rm -f "$work"/idle.sqlite*
start "$new_server" --db "$work/idle.sqlite" --timeout 60
"$build/bench/idle_latency" "$idle" 2000
stop_server
