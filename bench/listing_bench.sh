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
  -- -j2 --target listing_bench >/dev/null
bench=$build/bench/listing_bench

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
