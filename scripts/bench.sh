#!/usr/bin/env bash
# Runs every benchmark once, in a Release build of its own (build-bench/):
#   sort of 1,000,000 view entries, select of 1,000,000 records of 40 bytes
#   and 5,000,000 of 21 bytes from a scripted server, reselect over 100,000 and 1,000,000 entries, the
#   listings beside the sqlite3 shell, and the whole server with the client.
# Needs port 5555 free. The figures of a run on a 2-core machine are in the
# README.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
build=build-bench
bash scripts/build.sh "$build" -DCMAKE_BUILD_TYPE=Release -DRECDB_BENCH=ON -DRECDB_TESTS=OFF

echo "== sort"
"$build/bench/sort_bench" --benchmark_min_time=1
echo "== select"
"$build/bench/select_bench" 1000000 || echo "bench: select targets missed"
"$build/bench/select_bench" 5000000 21
echo "== reselect"
"$build/bench/reselect_bench" --benchmark_repetitions=3 --benchmark_report_aggregates_only=true
echo "== listings"
BUILD_DIR=$build bash bench/listing_bench.sh
echo "== server"
bash bench/server_bench.sh "$PWD/$build"
echo "== both stores"
bash bench/store_bench.sh "$PWD/$build"
echo "== failover"
bash bench/failover.sh "$PWD/$build"
