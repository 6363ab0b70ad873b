#!/usr/bin/env bash
# Sets up, builds and runs the client, with a local server beside it when
# none listens on port 5555 yet; the server started here stops with the client.
#
# Both run in the folder this script was called from: the server keeps its
# records in dbserver.sqlite there (DBSERVER_DB names another file), and
# fileprint writes its files there. The server's messages go to
# build/dbserver.log.
set -euo pipefail
here=$PWD
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/setup.sh >&2
# Only the two programs: the test build shares this folder and keeps its settings.
bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo -- --target dbcli dbserver >&2  # keeps standard output to the client
cd "$here"

port_answers() { (exec 3<>/dev/tcp/127.0.0.1/5555) 2>/dev/null; }

server_pid=""
stop_server() {
  [ -n "$server_pid" ] || return 0
  if kill -0 "$server_pid" 2>/dev/null; then
    kill -TERM "$server_pid" 2>/dev/null || true
    for _ in $(seq 50); do
      kill -0 "$server_pid" 2>/dev/null || break
      sleep 0.1
    done
    kill -KILL "$server_pid" 2>/dev/null || true
  fi
  wait "$server_pid" 2>/dev/null || true
  server_pid=""
}
trap stop_server EXIT

if port_answers; then
  echo "run: a server already listens on 127.0.0.1:5555; using it" >&2
else
  "$root/build/dbserver" --db "${DBSERVER_DB:-dbserver.sqlite}" 2>>"$root/build/dbserver.log" &
  server_pid=$!
  for _ in $(seq 100); do
    port_answers && break
    if ! kill -0 "$server_pid" 2>/dev/null; then
      echo "run: the server did not start; see $root/build/dbserver.log" >&2
      tail -n 3 "$root/build/dbserver.log" >&2 || true
      server_pid=""
      exit 1
    fi
    sleep 0.05
  done
fi

status=0
"$root/build/dbcli" || status=$?
exit "$status"
