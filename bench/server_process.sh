# Shared by the server benchmarks (sourced): one dbserver at a time on the
# fixed port, started from "$server" with its log in "$work/server.log".
# The caller sets `server` and `work` and stops the server in its own
# clean-up.

port_answers() { (exec 3<>/dev/tcp/127.0.0.1/5555) 2>/dev/null; }

# Refuses to measure beside a server that is already there.
require_free_port() {
  if port_answers; then
    echo "bench: port 5555 is taken; stop that server first" >&2
    exit 1
  fi
}

server_pid=""

# Starts "$server" with the given options and waits until it answers.
start_server() {
  "$server" "$@" 2>>"$work/server.log" &
  server_pid=$!
  for _ in $(seq 200); do
    port_answers && return 0
    kill -0 "$server_pid" 2>/dev/null || break
    sleep 0.05
  done
  echo "bench: the server did not start" >&2
  cat "$work/server.log" >&2
  exit 1
}

stop_server() {
  if [ -n "$server_pid" ]; then
    kill -TERM "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
    server_pid=""
  fi
}

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
divide() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", a / b }'; }

# Fills the records table of the SQLite store FILE (made by dbserver) with
# COUNT records of database 0 in one transaction: names in random order,
# groups 0-999, half of them with an info text.
fill_store() {
  sqlite3 "$1" >/dev/null <<SQL
PRAGMA journal_mode=WAL;
WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < $2)
INSERT INTO records (db, name, grp, rating_num, rating_den, info)
SELECT 0, printf('r%08x', (x * 2654435761) % 4294967296), x % 1000, x % 97, x % 13 + 1,
       CASE WHEN x % 2 = 0 THEN 'info' || x END
FROM n;
SQL
}
