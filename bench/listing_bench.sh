#!/usr/bin/env bash
# Times the listings of 100,000 and 1,000,000 records sorted by name, all
# fields: `print` into a pipe, `fileprint` as text and as an HTML page,
# beside the sqlite3 shell making the same listing from a database of the
# same records (ORDER BY name; .mode tabs and .mode html).
#
#   bash bench/listing_bench.sh [COUNT...]      (default: 100000 1000000)
#   REPS=5 BUILD_DIR=build-bench                 (best of REPS rounds)
#
# "ours" is the time of the listing call itself (sort and output) on a
# selection already in memory, as the client holds it after a select;
# "ours+gen" is the whole process, generating the records included. The
# sqlite3 figure is the whole shell process.
#
# Then the whole process: dbcli selects the largest count of records from a
# stand-in server (listing_bench serving them from memory) and writes them
# with `fileprint` sorted by name and by group into a file, beside the
# sqlite3 shell running the same query with ORDER BY into a file (needs
# port 5555 free).
#
# Each round runs every count and mode once, the counts taking turns: a run
# straight after one of its own size finds the memory it is given still warm
# in the caches, which flatters the small counts most, and turns also spread
# any drift of the machine over all counts alike.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
reps=${REPS:-5}
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100000 1000000)
modes=(print text html)

command -v sqlite3 >/dev/null || { echo "sqlite3 is needed" >&2; exit 1; }
bash scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Release -DRECDB_BENCH=ON -DRECDB_TESTS=OFF \
  -- -j2 --target listing_bench dbcli >/dev/null
bench=$build/bench/listing_bench
client=$build/dbcli

work=$(mktemp -d)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.4f", b - a }'; }
minimum() { printf '%s\n' "$@" | sort -g | head -n1; }

# Each listing writes a new file, as a user's would (replacing a just
# written file makes the file system flush it on close), and the files of
# earlier runs are written out first, so that no run pays for the one before.
fresh_start() {
  rm -f "$work"/out.*
  sync
}

# ours COUNT MODE: prints the listing time, then the process time.
ours() {
  local count=$1 mode=$2 start end err=$work/err
  fresh_start
  start=$(now)
  case $mode in
    print) "$bench" "$count" print 2>"$err" | cat >/dev/null ;;
    text) "$bench" "$count" text "$work/out.txt" 2>"$err" ;;
    html) "$bench" "$count" html "$work/out.html" 2>"$err" ;;
  esac
  end=$(now)
  echo "$(sed -n 's/^listing_seconds=//p' "$err") $(elapsed "$start" "$end")"
}

query="SELECT name, grp, rnum || '.' || rden, info FROM recs ORDER BY name;"

# shell DB MODE: prints the time of the sqlite3 shell's listing.
shell() {
  local db=$1 mode=$2 start end
  fresh_start
  start=$(now)
  case $mode in
    print) sqlite3 "$db" ".mode tabs" "$query" | cat >/dev/null ;;
    text) sqlite3 "$db" ".mode tabs" ".once $work/out.txt" "$query" ;;
    html) sqlite3 "$db" ".mode html" ".once $work/out.html" "$query" ;;
  esac
  end=$(now)
  elapsed "$start" "$end"
}

for count in "${counts[@]}"; do
  "$bench" "$count" tsv "$work/recs.tsv" 2>/dev/null
  sqlite3 "$work/recs_$count.db" "CREATE TABLE recs(name TEXT, grp INTEGER, rnum INTEGER, rden INTEGER, info TEXT);" \
    ".mode tabs" ".import $work/recs.tsv recs" "UPDATE recs SET info = NULL WHERE info = '\\N';"
  rm -f "$work/recs.tsv"
done

declare -A listing process shell_time
for ((r = 0; r < reps; r++)); do
  for count in "${counts[@]}"; do
    for mode in "${modes[@]}"; do
      read -r l p < <(ours "$count" "$mode")
      listing[$count,$mode]+=" $l"
      process[$count,$mode]+=" $p"
      shell_time[$count,$mode]+=" $(shell "$work/recs_$count.db" "$mode")"
    done
  done
done

declare -A best
printf '%-9s %-6s %10s %10s %10s %14s\n' records mode ours ours+gen sqlite3 sqlite3/ours
for count in "${counts[@]}"; do
  for mode in "${modes[@]}"; do
    # shellcheck disable=SC2086  # the lists are words on purpose
    ours_listing=$(minimum ${listing[$count,$mode]})
    # shellcheck disable=SC2086
    ours_process=$(minimum ${process[$count,$mode]})
    # shellcheck disable=SC2086
    shell_best=$(minimum ${shell_time[$count,$mode]})
    best[$count,$mode]=$ours_listing
    ratio=$(awk -v s="$shell_best" -v o="$ours_listing" 'BEGIN { printf "%.1fx", (o > 0 ? s / o : 0) }')
    printf '%-9s %-6s %9.4fs %9.3fs %9.3fs %14s\n' "$count" "$mode" "$ours_listing" "$ours_process" "$shell_best" "$ratio"
  done
done

if [ ${#counts[@]} -ge 2 ]; then
  small=${counts[0]}
  large=${counts[${#counts[@]} - 1]}
  for mode in "${modes[@]}"; do
    awk -v m="$mode" -v s="${best[$small,$mode]}" -v l="${best[$large,$mode]}" -v a="$small" -v b="$large" \
      'BEGIN { printf "ours %s: %d records take %.1fx the time of %d\n", m, b, (s > 0 ? l / s : 0), a }'
  done
fi

# The whole process, select and fileprint, beside the shell. Its files are
# named apart from the listings' ones, which fresh_start removes.
count=${counts[${#counts[@]} - 1]}
"$bench" "$count" serve $((2 * reps)) >"$work/serving" 2>&1 &
server_pid=$!
for _ in $(seq 600); do
  grep -q serving "$work/serving" && break
  kill -0 "$server_pid" 2>/dev/null || { echo "the stand-in server did not start: $(cat "$work/serving")" >&2; exit 1; }
  sleep 0.1
done
declare -A whole whole_shell
keys=(name group)
for ((r = 0; r < reps; r++)); do
  for key in "${keys[@]}"; do
    rm -f "$work/whole.$key.txt" "$work/whole.shell.$key.txt"
    fresh_start
    start=$(now)
    printf 'select\nfileprint name group rating info sort %s end %s\nexit\n' "$key" "$work/whole.$key.txt" |
      "$client" >"$work/client.out"
    end=$(now)
    grep -q ':: The Printing in file is done successfully.' "$work/client.out" || {
      echo "dbcli did not print: $(cat "$work/client.out")" >&2
      exit 1
    }
    whole[$key]+=" $(elapsed "$start" "$end")"
    # Records with equal keys stay in the order they came, as in ours.
    order="name, rowid"
    [ "$key" = group ] && order="grp, name, rowid"
    start=$(now)
    sqlite3 "$work/recs_$count.db" ".mode tabs" ".once $work/whole.shell.$key.txt" \
      "SELECT name, grp, rnum || '.' || rden, info FROM recs ORDER BY $order;"
    end=$(now)
    whole_shell[$key]+=" $(elapsed "$start" "$end")"
  done
done
wait "$server_pid" || true
server_pid=""
for key in "${keys[@]}"; do
  # shellcheck disable=SC2086
  ours_best=$(minimum ${whole[$key]})
  # shellcheck disable=SC2086
  shell_best=$(minimum ${whole_shell[$key]})
  same=differ
  cmp -s "$work/whole.$key.txt" "$work/whole.shell.$key.txt" && same=identical
  awk -v k="$key" -v n="$count" -v o="$ours_best" -v s="$shell_best" -v f="$same" 'BEGIN {
    printf "whole process, %d records sorted by %s: dbcli select + fileprint %.3fs, sqlite3 shell %.3fs, %.2f of its time (target at most 0.5); files %s\n", n, k, o, s, (s > 0 ? o / s : 0), f }'
done
