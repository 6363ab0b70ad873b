#!/usr/bin/env bash
# dbcli run by scripts: requests from -c and -f, --bail and its exit
# status, the reasons on the standard error beside an unchanged standard
# output, the password from a file or DBCLI_PASSWORD, the selection limit,
# and the time-out against a server that accepts and never answers.
#
# usage: script_runs_test.sh path/to/dbcli path/to/dbserver
set -euo pipefail

dbcli=$(realpath "$1")
dbserver=$(realpath "$2")
checks=$(realpath "$(dirname "$0")/checks.sh")
support=$(realpath "$(dirname "$0")/../support")
if ! command -v python3 >/dev/null; then
  echo "python3 is missing; skipped"
  exit 77
fi
work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

# shellcheck source=checks.sh
source "$checks"

# run ARGS...: runs dbcli with the standard input from $work/stdin; sets
# status, out and err.
: >"$work/stdin"
run() { run_with_input "$work/stdin" timeout 60 "$dbcli" "$@"; }

# expect WHAT STATUS OUT ERR: checks the last run.
expect() {
  [ "$status" = "$2" ] || fail "$1: exit status $status, not $2"
  [ "$out" = "$3" ] || fail "$1: standard output was [$out], not [$3]"
  [ "$err" = "$4" ] || fail "$1: standard error was [$err], not [$4]"
}

# Waits (bounded) until $work/$1 exists.
wait_file() {
  for _ in $(seq 600); do
    [ -e "$work/$1" ] && return 0
    sleep 0.05
  done
  fail "timed out waiting for $1"
  return 1
}

echo "== a server that accepts and never answers: the time-out"
PYTHONPATH=$support python3 - "$work" <<'PY' &
import os, stand_in_port, sys
work = sys.argv[1]
server = stand_in_port.listen(work, "silent", 60)
held = []
while True:  # every connection is taken and kept without a word
    conn, _ = server.accept()
    held.append(conn)
    open(os.path.join(work, "accepted-%d" % len(held)), "w").close()
PY
server_pid=$!
wait_file silent
started=$SECONDS
run -t 1 -c DBinfo -c select -c "insert name=x"
silent_reason="dbcli: the server sent nothing for 1 s (--timeout)"
expect "requests to a silent server" 0 "0>!: Error: in getting the DataBase information: -5.
0>!: Error: in selecting: -5.
0>!: Error: New Data is inserted unsuccessfully: -5.
0>:: Good bye!" "$silent_reason
$silent_reason
$silent_reason"
((SECONDS - started < 15)) || fail "three time-outs of 1 s took $((SECONDS - started)) s"
run -b --timeout=1 -c DBinfo -c 7
expect "--bail at a time-out" 3 "0>!: Error: in getting the DataBase information: -5." "$silent_reason"

# A password from the environment is in no listing of the running client:
# neither its arguments nor its environment show it.
DBCLI_PASSWORD=env-secret-4711 "$dbcli" -t 20 -c DBinfo >/dev/null 2>&1 &
client_pid=$!
wait_file accepted-5
grep -qa env-secret-4711 "/proc/$client_pid/cmdline" && fail "the password is in the client's arguments"
grep -qa env-secret-4711 "/proc/$client_pid/environ" && fail "the password is in the client's environment"
kill "$client_pid"
wait "$client_pid" 2>/dev/null || true
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""

echo "== against dbserver with a password"
"$dbserver" --db "$work/db.sqlite" --password pw 2>"$work/server.log" &
server_pid=$!
printf 'pw\n' >"$work/pw600"
chmod 600 "$work/pw600"
for _ in $(seq 600); do
  run -b --password-file "$work/pw600" -c DBinfo
  [ "$status" = 0 ] && break
  sleep 0.05
done
[ "$status" = 0 ] || fail "dbserver did not start: $(cat "$work/server.log")"

bye="0>:: Good bye!"
refused_reason="dbcli: the server refused the record: its name exists, it has no name or a bad value, or the store cannot be written"
wrong_password="dbcli: wrong password (give it with login, --password-file or DBCLI_PASSWORD)"
export DBCLI_PASSWORD=pw
run -c "insert name=a group=1" -c "insert name=b group=2" -c DBinfo
expect "-c requests" 0 "0>:: New Data is inserted successfully.
0>:: New Data is inserted successfully.
0>Database 0: 2 records.
$bye" ""
run -c "insert name=a" -c DBinfo
expect "a failure without --bail" 0 "0>!: Error: New Data is inserted unsuccessfully: -7.
0>Database 0: 2 records.
$bye" "$refused_reason"
run --bail -c "insert name=a" -c "insert name=c"
expect "--bail" 3 "0>!: Error: New Data is inserted unsuccessfully: -7." "$refused_reason"
run -c "insert name=c" -b -c DBinfo
expect "--bail with nothing failing" 0 "0>:: New Data is inserted successfully.
0>Database 0: 3 records.
$bye" ""

# -f gives exactly the transcript that the same lines piped in give.
printf 'select group=1-2\nprint name group end\n\n  reselect group=2 end\nprint name end\nfileprint name end\nremove name=zz\n' \
  >"$work/script"
cp "$work/script" "$work/stdin"
run
piped_out=$out
piped_err=$err
: >"$work/stdin"
run -f "$work/script"
[ "$out" = "$piped_out" ] || fail "-f printed [$out], piped input printed [$piped_out]"
[ "$err" = "$piped_err" ] || fail "-f reasons [$err], piped input reasons [$piped_err]"
# Up to the first failure, the fileprint without a file name.
script_head="0>:: The Selecting is done successfully.
0> > a	1	
 > b	2	
:: The Printing is done successfully.
0>:: The ReSelecting is done successfully.
0> > b	
:: The Printing is done successfully.
0>!: Error: in printing: -2."
expect "-f" 0 "$script_head
0>!: Error: in removing: -7.
$bye" "dbcli: fileprint needs a file name after end
dbcli: the server refused: no record has this name, or the store cannot be written"
cp "$work/script" "$work/stdin"
run -c 5 -f - -c DBinfo
[[ "$out" == "0>:: DB is changed successfully: 5."$'\n'"5>:: The Selecting is done successfully."$'\n'* ]] ||
  fail "-f - did not read the standard input after -c: [$out]"
[[ "$out" == *$'\n'"5>Database 5: 0 records."$'\n'"5>:: Good bye!" ]] || fail "-c after -f - did not run: [$out]"
: >"$work/stdin"
run --bail -f "$work/script"
expect "--bail -f" 3 "$script_head" "dbcli: fileprint needs a file name after end"
run -c "insert name=never" -f "$work/no-such-script"
expect "a missing -f file" 2 "" "dbcli: cannot read $work/no-such-script: No such file or directory"
run -f "$work"
expect "a folder as the -f file" 2 "" "dbcli: cannot read $work: Is a directory"
run -c "select name=never" -c "print name end"
expect "nothing of a refused script ran" 0 "0>:: The Selecting is done successfully.
0>:: The Printing is done successfully.
$bye" ""

echo "== passwords: DBCLI_PASSWORD, the password file, and login"
unset DBCLI_PASSWORD
run -c DBinfo
expect "no password" 0 "0>!: Error: in getting the DataBase information: -100.
$bye" "$wrong_password"
run -b -c DBinfo -c 7
expect "no password, --bail" 3 "0>!: Error: in getting the DataBase information: -100." "$wrong_password"
DBCLI_PASSWORD=wrong run -c DBinfo
expect "a wrong DBCLI_PASSWORD" 0 "0>!: Error: in getting the DataBase information: -100.
$bye" "$wrong_password"
run --password-file "$work/pw600" -c DBinfo
expect "a password file" 0 "0>Database 0: 3 records.
$bye" ""
DBCLI_PASSWORD=wrong run --password-file "$work/pw600" -c DBinfo
expect "the password file before DBCLI_PASSWORD" 0 "0>Database 0: 3 records.
$bye" ""
printf 'login\npw\nDBinfo\n' >"$work/stdin"
DBCLI_PASSWORD=wrong run
expect "login after DBCLI_PASSWORD" 0 "0>Input the password: 0>Database 0: 3 records.
$bye" ""
: >"$work/stdin"
for mode in 640 604 620 660 644; do
  cp "$work/pw600" "$work/pw$mode"
  chmod "$mode" "$work/pw$mode"
  run --password-file "$work/pw$mode" -c "insert name=mode$mode"
  expect "a password file of mode $mode" 2 "" \
    "dbcli: the password file $work/pw$mode is open to group or others (mode 0$mode); chmod 600 $work/pw$mode"
done
run --password-file "$work" -c DBinfo
expect "a folder as the password file" 2 "" "dbcli: the password file $work is not a plain file"
run --password-file "$work/none" -c DBinfo
expect "no password file" 2 "" "dbcli: cannot read the password file $work/none: No such file or directory"
printf 'x%.0s' {1..512} >"$work/long"
chmod 600 "$work/long"
run --password-file "$work/long" -c DBinfo
expect "an over-long password file" 2 "" "dbcli: the password in $work/long is longer than 511 characters"
DBCLI_PASSWORD=$(cat "$work/long") run -c DBinfo
expect "an over-long DBCLI_PASSWORD" 2 "" "dbcli: the password in DBCLI_PASSWORD is longer than 511 characters"

echo "== the selection limit keeps the previous selection"
export DBCLI_PASSWORD=pw
limit_reason() { printf 'dbcli: the selection would pass --max-selection (%s); the previous selection stays' "$1"; }
run --max-selection=2 -c "select name=a" -c select -c "print name end"
expect "--max-selection in records" 0 "0>:: The Selecting is done successfully.
0>!: Error: in selecting: -3.
0> > a	
:: The Printing is done successfully.
$bye" "$(limit_reason "2 records")"
run --max-selection=1B -c "select name=a" -c "print name end"
expect "--max-selection in bytes" 0 "0>!: Error: in selecting: -3.
0>!: The selection does not exist.
$bye" "$(limit_reason "1 bytes")"
run --max-selection=3 -c select -c "print name end"
expect "a selection at its limit" 0 "0>:: The Selecting is done successfully.
0> > a	
 > b	
 > c	
:: The Printing is done successfully.
$bye" ""

echo "== no server"
kill "$server_pid"
wait "$server_pid" 2>/dev/null || true
server_pid=""
no_server="dbcli: no server answers on 127.0.0.1:5555; is dbserver running?"
run -c DBinfo -c select
expect "no server" 0 "0>!: Error: in getting the DataBase information: -3.
0>!: Error: in selecting: -3.
$bye" "$no_server
$no_server"
run -b -c "insert name=x" -c DBinfo
expect "no server, --bail" 3 "0>!: Error: New Data is inserted unsuccessfully: -3." "$no_server"

finish
