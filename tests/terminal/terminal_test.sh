#!/usr/bin/env bash
# Drives dbcli through a real terminal (a private tmux server) and checks the
# interactive comforts: prompt, editing history kept between runs, Ctrl-C and
# Ctrl-D, the hidden password, Tab completion, listings (control bytes
# made visible, the pager), and Ctrl-C while a request waits on a server
# that never answers. Also checks that piped input still gives the plain
# transcript, byte for byte.
#
# usage: terminal_test.sh path/to/dbcli
set -euo pipefail

dbcli=$(realpath "$1")
support=$(realpath "$(dirname "$0")/../support")
if ! command -v tmux >/dev/null || ! command -v python3 >/dev/null; then
  echo "tmux or python3 is missing; skipped"
  exit 77
fi

work=$(mktemp -d)
home=$work/home
mkdir "$home"
sock=$work/tmux.sock
listener_pid=""
server_pid=""
cleanup() {
  tmux -S "$sock" kill-server 2>/dev/null || true
  if [ -n "$listener_pid" ]; then kill "$listener_pid" 2>/dev/null || true; fi
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT
# The server outlives the sessions it runs, one after another.
printf 'set -s exit-empty off\nset -g remain-on-exit on\nset -g history-limit 2000\n' >"$work/tmux.conf"

screen() { tmux -S "$sock" capture-pane -p -S - -t client; }
last_line() { screen | sed '/^$/d' | grep -v '^Pane is dead' | tail -n 1; }
fail() {
  echo "FAIL: $*"
  echo "--- screen:"
  screen || true
  exit 1
}
keys() { tmux -S "$sock" send-keys -t client "$@"; }

# Every wait polls for at most `patience` seconds.
patience=10
wait_until() {
  local what=$1
  shift
  local deadline=$((SECONDS + patience))
  until "$@"; do
    ((SECONDS < deadline)) || fail "timed out waiting for $what"
    sleep 0.05
  done
}
screen_has() { screen | grep -qF -- "$1"; }
last_line_is() { [ "$(last_line)" = "$1" ]; }
wait_for() { wait_until "'$1' on the screen" screen_has "$1"; }
wait_prompt() { wait_until "the last line to be '$1'" last_line_is "$1"; }

# Starts the client in a fresh terminal; `$1` is an optional redirection,
# `$2` optional environment settings. The pager is the default one unless
# they say otherwise.
start_client() {
  tmux -S "$sock" kill-session -t client 2>/dev/null || true
  tmux -f "$work/tmux.conf" -S "$sock" new-session -d -s client -x 150 -y 40 \
    "cd '$work' && env -u INPUTRC -u PAGER -u LESS HOME='$home' ${2:-} '$dbcli' ${1:-}; echo \"[exit \$?]\""
}

echo "== first run: greeting, prompt, Ctrl-C while typing, hidden password, Ctrl-D"
start_client
wait_prompt "0>"
greeting="$("$dbcli" --version), the recdb console client; type exit or press Ctrl-D to end."
[ "$(screen | head -n 1)" = "$greeting" ] || fail "the first line is not the greeting: $greeting"
keys 12 Enter
wait_for ":: DB is changed successfully: 12."
wait_prompt "12>"
keys "abc def"
wait_prompt "12>abc def"
# Keys that come in one burst with the Ctrl-C go to the fresh line.
keys C-c 13 Enter
wait_for ":: DB is changed successfully: 13."
screen_has "Unknown Request Type" && fail "the abandoned line was carried out"
screen_has "12>abc def^C" || fail "the abandoned line is not marked"
keys login Enter
wait_prompt "Input the password:"
keys hunter2 Enter
wait_prompt "13>"
screen_has hunter2 && fail "the password was echoed"
keys C-d
wait_for "[exit 0]"
screen_has ":: Good bye!" || fail "no farewell after Ctrl-D"

history=$home/.dbcli_history
[ -f "$history" ] || fail "no history file"
for line in 12 13 login; do
  grep -qx -- "$line" "$history" || fail "'$line' is not in the history file"
done
grep -q hunter2 "$history" && fail "the password entered the history file"
grep -q "abc def" "$history" && fail "the abandoned line entered the history file"
[ "$(stat -c %a "$history")" = 600 ] || fail "the history file is readable by others"

echo "== second run: history recalled, search, blank, indented and over-long lines"
start_client
wait_prompt "0>"
keys Up
wait_prompt "0>login"
keys Up
wait_prompt "0>13"
keys Enter
wait_for ":: DB is changed successfully: 13."
wait_prompt "13>"
keys C-r 12
wait_for "(reverse-i-search)\`12': 12"
keys Enter
wait_for ":: DB is changed successfully: 12."
wait_prompt "12>"
keys "   " Enter
wait_prompt "12>"
keys "   14" Enter
wait_for ":: DB is changed successfully: 14."
wait_prompt "14>"
keys "$(printf 'x%.0s' {1..300})" Enter
wait_for "!: Error: The request is too long (at most 255 characters); it was not carried out."
wait_prompt "14>"
keys login Enter
wait_prompt "Input the password:"
keys "half typed" C-c
wait_for "!: The login was cancelled; the previous password stays."
wait_prompt "14>"
# Pasted lines are carried out one by one, the password among them.
printf 'login\npasted-secret\n15\n' >"$work/paste.txt"
tmux -S "$sock" load-buffer "$work/paste.txt"
tmux -S "$sock" paste-buffer -p -t client
wait_for ":: DB is changed successfully: 15."
wait_prompt "15>"
screen_has pasted-secret && fail "the pasted password was echoed"
keys exit Enter
wait_for "[exit 0]"
grep -q "half typed" "$history" && fail "the cancelled password entered the history file"
grep -q "pasted-secret" "$history" && fail "the pasted password entered the history file"

echo "== Ctrl-Z while typing under a job-control shell, then fg"
tmux -S "$sock" kill-session -t client 2>/dev/null || true
tmux -f "$work/tmux.conf" -S "$sock" new-session -d -s client -x 150 -y 40 \
  "cd '$work' && env -u INPUTRC HOME='$home' PS1='sh\$ ' bash --norc --noprofile -i"
wait_prompt 'sh$'
keys "'$dbcli'" Enter
wait_prompt "0>"
keys 1
wait_prompt "0>1"
keys C-z
wait_for "Stopped"
wait_prompt 'sh$'
keys fg Enter
wait_prompt "0>1"
keys 6 Enter
wait_for ":: DB is changed successfully: 16."
keys exit Enter
wait_for ":: Good bye!"
wait_prompt 'sh$'

echo "== output into a file while typing on the terminal: the plain transcript"
start_client "> '$work/out.txt'"
wait_until "the prompt in the output file" grep -qsF "0>" "$work/out.txt"
keys 12 Enter
wait_until "the answer in the output file" grep -qsF "12>" "$work/out.txt"
keys exit Enter
wait_for "[exit 0]"
printf '0>:: DB is changed successfully: 12.\n12>:: Good bye!\n' >"$work/expected.txt"
cmp "$work/expected.txt" "$work/out.txt" || fail "the output file differs from the plain transcript"

echo "== piped input: the plain transcript, and no history file"
rm -f "$history"
printf '12\n  \n\tlogin\n  secret \n\003abc\n   13\nexit\n' | HOME=$home "$dbcli" >"$work/piped.txt"
printf '0>:: DB is changed successfully: 12.\n12>Input the password: 12>:: Unknown Request Type.\n12>:: DB is changed successfully: 13.\n13>:: Good bye!\n' \
  >"$work/expected.txt"
cmp "$work/expected.txt" "$work/piped.txt" || fail "piped transcript changed: $(od -c "$work/piped.txt")"
printf '5\n' | HOME=$home "$dbcli" >"$work/piped.txt"
printf '0>:: DB is changed successfully: 5.\n5>:: Good bye!\n' >"$work/expected.txt"
cmp "$work/expected.txt" "$work/piped.txt" || fail "transcript at the end of input changed"
[ -e "$history" ] && fail "a piped run wrote a history file"

echo "== Tab completes request words, listing words, key= words and file names"
touch "$work/listing-out.txt"
start_client
wait_prompt "0>"
# Each completion is followed by a mark, so the blank after it shows.
keys resel Tab "|"
wait_prompt "0>reselect |"
keys C-u "print name gr" Tab "|"
wait_prompt "0>print name group |"
keys C-u "insert na" Tab "|"
wait_prompt "0>insert name=|"
keys C-u "fileprint name end listing-o" Tab "|"
wait_prompt "0>fileprint name end listing-out.txt |"
keys BSpace H Tab "|"
wait_prompt "0>fileprint name end listing-out.txt HTML |"
keys C-u exit Enter
wait_for "[exit 0]"

echo "== listings from a server: control bytes made visible, the pager"
# The first record's name would retitle the window, ring, return to the
# line start and rub out a character if its bytes reached the terminal. The
# database server refuses such names; another server need not, so a
# stand-in answers here: `select name=a*` with that record alone, any other
# select with it and 100 more.
PYTHONPATH=$support python3 - "$work" <<'PY' &
import os, socket, stand_in_port, struct, sys, time
work = sys.argv[1]
server = stand_in_port.listen(work, "serving", 60)

def record(name, group):
    return struct.pack("<i", len(name)) + name + struct.pack("<iiii", group, 1, 2, -1)

def read_request(conn):
    data = b""
    while True:
        chunk = conn.recv(4096)
        if not chunk:
            return None
        data += chunk
        if len(data) >= 4:
            start = 4 + struct.unpack("<i", data[:4])[0] + 4
            if b"\0" in data[start:]:
                return data[start:data.index(b"\0", start)]

hostile = record(b"a\x1b]0;owned\x07b\rc\x7f", 1)
# Would retitle the window, clear the screen and have the terminal type a
# cursor report into the input line.
hostile_info = b"Database 0: \x1b]0;owned2\x07\x1b[2J\x1b[6n3 records."
while True:
    conn, _ = server.accept()
    conn.settimeout(5)
    try:
        request = read_request(conn)
        if request == b"closeserver":
            conn.sendall(b"\0")
            break
        if request == b"DBinfo":
            conn.sendall(b"\0" + struct.pack("<i", len(hostile_info)) + hostile_info)
            continue
        if request == b"select name=big*":
            # Streams until the client hangs up; a client without a
            # selection limit would take all of it and succeed.
            conn.sendall(b"\0")
            piece = b"".join(record(b"big%d" % i, i) for i in range(1000))
            for _ in range(300):
                conn.sendall(piece)
            conn.sendall(struct.pack("<i", -1))
            continue
        answer = hostile
        if request != b"select name=a*":
            answer += b"".join(record(b"r%d" % i, i) for i in range(100, 200))
        conn.sendall(b"\0" + answer + struct.pack("<i", -1))
    except OSError:
        pass
    finally:
        conn.close()
PY
server_pid=$!
patience=30
wait_until "the stand-in server" test -e "$work/serving"
patience=10
hostile=$(printf 'a\033]0;owned\007b\rc\177')
printf 'select name=a*\nprint name group end\nDBinfo\nexit\n' | "$dbcli" >"$work/piped.txt"
printf '0>:: The Selecting is done successfully.\n0> > %s\t1\t\n:: The Printing is done successfully.\n0>%s\n0>:: Good bye!\n' \
  "$hostile" "$(printf 'Database 0: \033]0;owned2\007\033[2J\033[6n3 records.')" >"$work/expected.txt"
cmp "$work/expected.txt" "$work/piped.txt" || fail "a piped listing is not byte for byte: $(od -c "$work/piped.txt")"

start_client "--max-selection=5000"
wait_prompt "0>"
keys "select name=a*" Enter
wait_for ":: The Selecting is done successfully."
keys "print name group end" Enter
wait_for ":: The Printing is done successfully."
screen_has ' > a^[]0;owned^Gb^Mc^?	1' || screen_has ' > a^[]0;owned^Gb^Mc^?  ' || fail "the control bytes are not shown in caret form"
[ "$(tmux -S "$sock" display-message -p -t client '#{pane_title}')" = owned ] && fail "the record retitled the window"
wait_prompt "0>"

printed() { [ "$(screen | grep -c ":: The Printing is done successfully.")" = "$1" ]; }

echo "== a DBinfo text in caret form; a selection past --max-selection"
keys DBinfo Enter
wait_for 'Database 0: ^[]0;owned2^G^[[2J^[[6n3 records.'
wait_prompt "0>"
[ "$(tmux -S "$sock" display-message -p -t client '#{pane_title}')" = owned2 ] && fail "the DBinfo text retitled the window"
[ "$(screen | head -n 1)" = "$greeting" ] || fail "the DBinfo text cleared the screen"
keys "select name=big*" Enter
wait_for "!: Error: in selecting: -3."
wait_for "dbcli: the selection would pass --max-selection (5000 records); the previous selection stays"
wait_prompt "0>"
keys "print name group end" Enter
wait_until "the previous selection listed again" printed 2
screen_has " > big" && fail "records past the limit were kept"
[ "$(screen | grep -c ' > a^\[\]0;owned')" = 2 ] || fail "the previous selection did not stay"
wait_prompt "0>"

echo "== a listing taller than the window goes through the pager"
keys select Enter
wait_for ":: The Selecting is done successfully."
wait_prompt "0>"
keys "print name group end" Enter
wait_for " > r120"
wait_until "the pager's prompt" last_line_is ":"
printed 2 || fail "the result line came before the pager ended"
keys q
wait_until "the result line after the pager" printed 3
wait_prompt "0>"
keys "print name end" Enter
wait_until "the pager's prompt" last_line_is ":"
keys C-c
wait_until "the result line after Ctrl-C in the pager" printed 4
wait_prompt "0>"
keys exit Enter
wait_for "[exit 0]"

echo "== PAGER= prints directly"
start_client "" "PAGER="
wait_prompt "0>"
keys select Enter
wait_for ":: The Selecting is done successfully."
keys "print name end" Enter
wait_for ":: The Printing is done successfully."
screen_has " > r199" || fail "the listing did not come out directly"
wait_prompt "0>"
keys closeserver Enter
wait_for ":: The Server was closed."
keys exit Enter
wait_for "[exit 0]"
wait "$server_pid" || fail "the stand-in server did not stop cleanly"
server_pid=""

echo "== Ctrl-C while a request waits on a silent server"
request="select name=held-by-terminal-test-$$"
PYTHONPATH=$support python3 - "$work" "$request" <<'PY' &
import os, socket, stand_in_port, sys, threading, time
work, request = sys.argv[1], sys.argv[2].encode()
server = stand_in_port.listen(work, "listening", 40)
done = threading.Event()

# Holds the client's request without a word until the client goes; any
# other caller (a test elsewhere on this machine) is dropped soon.
def serve(conn):
    received = b""
    conn.settimeout(1)
    try:
        while request not in received:
            chunk = conn.recv(4096)
            if not chunk:
                return
            received += chunk
        open(os.path.join(work, "request_held"), "w").close()
        conn.settimeout(30)
        while conn.recv(4096):
            pass
        done.set()
    except OSError:
        pass
    finally:
        conn.close()

while not done.is_set():
    try:
        conn, _ = server.accept()
    except OSError:
        break
    threading.Thread(target=serve, args=(conn,), daemon=True).start()
PY
listener_pid=$!
patience=30
wait_until "the silent server" test -e "$work/listening"
patience=10
start_client
wait_prompt "0>"
keys "$request" Enter
wait_until "the request at the server" test -e "$work/request_held"
sleep 0.2  # let the client reach its wait for the answer
screen_has "in selecting" && fail "the request ended before Ctrl-C"
keys C-c
wait_for "!: Error: in selecting: "
wait_prompt "0>"
screen_has "dbcli: " && fail "the abandoned request got a reason, as if something had gone wrong"
keys 7 Enter
wait_for ":: DB is changed successfully: 7."
keys exit Enter
wait_for "[exit 0]"

echo "PASS"
