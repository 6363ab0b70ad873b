#!/usr/bin/env bash
# Runs every test program under valgrind's memcheck, one after another
# (tests that listen on the fixed port must not overlap), in a plain Debug
# build without sanitizers (build-valgrind/). Programs the tests start
# themselves (dbcli, dbserver) are checked too.
#
# A program fails on any memory error, on a definite or indirect leak, or
# on a failing test. Each program's valgrind report goes to
# build-valgrind/valgrind/NAME.PID.log (one per process), its test output
# to NAME.out.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
dir=build-valgrind
bash scripts/build.sh "$dir" -DCMAKE_BUILD_TYPE=Debug -DRECDB_SANITIZE=OFF -DRECDB_TESTS=ON -- -j "${JOBS:-2}"

# One entry per test program built here: the first word of each test's
# command. Tests run by a shell script (the terminal test under tmux) are
# left out; the programs they drive are checked by the transcript tests.
mapfile -t programs < <(ctest --test-dir "$dir" --show-only=json-v1 |
  awk '/"command"/ { want = 1; next } want && match($0, /"[^"]*"/) { print substr($0, RSTART + 1, RLENGTH - 2); want = 0 }' |
  grep "^$PWD/$dir/" | sort -u)
[ ${#programs[@]} -gt 0 ] || { echo "valgrind: no test programs found"; exit 1; }

# The tests that use PostgreSQL find their cluster through this file, as
# they do under CTest, which starts it as a fixture.
pg_state=$PWD/$dir/pg_cluster.conn
bash scripts/pg_cluster.sh start "$pg_state" >/dev/null
trap 'bash scripts/pg_cluster.sh stop "$pg_state" >/dev/null 2>&1 || true' EXIT

logs=$PWD/$dir/valgrind
rm -rf "$logs"
mkdir -p "$logs"
# nouserintercepts: tests that replace operator new to refuse one chosen
# allocation keep their own operator new (it allocates with malloc, which
# memcheck still watches); otherwise memcheck's would stand in for it and
# no allocation would ever be refused.
options=(--tool=memcheck --leak-check=full --show-leak-kinds=definite,indirect
  --errors-for-leak-kinds=definite,indirect --error-exitcode=99 --num-callers=30
  --soname-synonyms=somalloc=nouserintercepts
  --trace-children=yes "--trace-children-skip=/bin/*,/usr/bin/*,/usr/sbin/*")

# Left out, each with its reason. Keep this list short.
declare -A skipped=(
  [load_test]="fifty clients of a thousand requests each cannot keep to their time-outs at memcheck's pace; client_server_test runs the same server paths under memcheck"
  [startup_test]="its refused start-ups run the server as another user and with 24 descriptors, where memcheck itself cannot start; storage_faults_test and client_server_test run the server's start-up under memcheck"
)

passed=0
failed=0
skips=0
for program in "${programs[@]}"; do
  name=$(basename "$program")
  if [ -n "${skipped[$name]:-}" ]; then
    echo "valgrind: $name skipped: ${skipped[$name]}"
    skips=$((skips + 1))
    continue
  fi
  start=$SECONDS
  status=0
  (cd "$(dirname "$program")" && valgrind "${options[@]}" --log-file="$logs/$name.%p.log" "$program") \
    >"$logs/$name.out" 2>&1 || status=$?
  errors=$({ cat "$logs/$name".*.log 2>/dev/null || true; } | awk '/ERROR SUMMARY:/ { n += $4 } END { print n + 0 }')
  tests=$(grep -o "^\[  PASSED  \] [0-9]* test" "$logs/$name.out" | awk '{ print $4 }' || true)
  printf 'valgrind: %-32s %4ss  tests passed: %-4s  errors: %s  exit: %s\n' \
    "$name" $((SECONDS - start)) "${tests:-0}" "$errors" "$status"
  if [ "$status" -ne 0 ] || [ "$errors" -ne 0 ]; then
    failed=$((failed + 1))
    grep -h -A12 -E "^==[0-9]+== (Invalid|Conditional|Mismatched|Syscall|[0-9,]+ bytes in .* (definitely|indirectly))" \
      "$logs/$name".*.log | head -60 || true
    grep -E "^\[  FAILED  \]" "$logs/$name.out" | head -20 || true
  else
    passed=$((passed + 1))
  fi
done
echo "valgrind: $passed passed, $failed failed, $skips skipped"
[ "$failed" -eq 0 ]
