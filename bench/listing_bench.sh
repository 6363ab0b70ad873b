#!/usr/bin/env bash
# Times the listings of 100,000 and 1,000,000 records sorted by name, all
# fields: `print` into a pipe, `fileprint` as text and as an HTML page,
# beside the sqlite3 shell making the same listing from a database of the
# same records (ORDER BY name; .mode tabs and .mode html).
#
#   bash bench/listing_bench.sh [COUNT...]      (default: 100000 1000000)
#   REPS=3 BUILD_DIR=build-bench                 (best of REPS runs)
#
# "ours" is the time of the listing call itself (sort and output) on a
# selection already in memory, as the client holds it after a select;
# "ours+gen" is the whole process, generating the records included. The
# sqlite3 figure is the whole shell process.
set -euo pipefail
cd "$(dirname "$0")/.."
build=${BUILD_DIR:-build-bench}
reps=${REPS:-3}
counts=("$@")
[ ${#counts[@]} -gt 0 ] || counts=(100000 1000000)

command -v sqlite3 >/dev/null || { echo "sqlite3 is needed" >&2; exit 1; }
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DRECDB_BENCH=ON -DRECDB_TESTS=OFF >/dev/null
cmake --build "$build" -j2 --target listing_bench >/dev/null
bench=$build/bench/listing_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

now() { date +%s.%N; }
elapsed() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.3f", b - a }'; }
minimum() { printf '%s\n' "$@" | sort -g | head -n1; }

# ours COUNT MODE: sets ours_listing and ours_process (best of $reps).
ours() {
  local count=$1 mode=$2 listing=() process=() start end err=$work/err
  for ((r = 0; r < reps; r++)); do
    # Each listing writes a new file, as a user's would: replacing a just
    # written file makes the file system flush it on close.
    rm -f "$work/ours.txt" "$work/ours.html"
    start=$(now)
    case $mode in
      print) "$bench" "$count" print 2>"$err" | cat >/dev/null ;;
      text) "$bench" "$count" text "$work/ours.txt" 2>"$err" ;;
      html) "$bench" "$count" html "$work/ours.html" 2>"$err" ;;
    esac
    end=$(now)
    listing+=("$(sed -n 's/^listing_seconds=//p' "$err")")
    process+=("$(elapsed "$start" "$end")")
  done
  ours_listing=$(minimum "${listing[@]}")
  ours_process=$(minimum "${process[@]}")
}

query="SELECT name, grp, rnum || '.' || rden, info FROM recs ORDER BY name;"

# shell DB MODE: sets shell_time (best of $reps).
shell() {
  local db=$1 mode=$2 times=() start end
  for ((r = 0; r < reps; r++)); do
    rm -f "$work/shell.txt" "$work/shell.html"
    start=$(now)
    case $mode in
      print) sqlite3 "$db" ".mode tabs" "$query" | cat >/dev/null ;;
      text) sqlite3 "$db" ".mode tabs" ".once $work/shell.txt" "$query" ;;
      html) sqlite3 "$db" ".mode html" ".once $work/shell.html" "$query" ;;
    esac
    end=$(now)
    times+=("$(elapsed "$start" "$end")")
  done
  shell_time=$(minimum "${times[@]}")
}

declare -A listing_of
printf '%-9s %-6s %10s %10s %10s %14s\n' records mode ours ours+gen sqlite3 sqlite3/ours
for count in "${counts[@]}"; do
  db=$work/recs_$count.db
  "$bench" "$count" tsv "$work/recs.tsv" 2>/dev/null
  sqlite3 "$db" "CREATE TABLE recs(name TEXT, grp INTEGER, rnum INTEGER, rden INTEGER, info TEXT);" \
    ".mode tabs" ".import $work/recs.tsv recs" "UPDATE recs SET info = NULL WHERE info = '\\N';"
  rm -f "$work/recs.tsv"
  for mode in print text html; do
    ours "$count" "$mode"
    shell "$db" "$mode"
    listing_of[$count,$mode]=$ours_listing
    ratio=$(awk -v s="$shell_time" -v o="$ours_listing" 'BEGIN { printf "%.1fx", (o > 0 ? s / o : 0) }')
    printf '%-9s %-6s %9ss %9ss %9ss %14s\n' "$count" "$mode" "$ours_listing" "$ours_process" "$shell_time" "$ratio"
  done
  rm -f "$db"
done

if [ ${#counts[@]} -ge 2 ]; then
  small=${counts[0]}
  large=${counts[${#counts[@]} - 1]}
  for mode in print text html; do
    awk -v m="$mode" -v s="${listing_of[$small,$mode]}" -v l="${listing_of[$large,$mode]}" -v a="$small" -v b="$large" \
      'BEGIN { printf "ours %s: %d records take %.1fx the time of %d\n", m, b, (s > 0 ? l / s : 0), a }'
  done
fi
