#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one.
#   scripts/fuzz.sh            short run: 30 seconds per target
#   scripts/fuzz.sh long       10 million executions per target
# New inputs go to a scratch folder; the seed corpora in fuzz/corpus/ are
# read only. A finding stops the run with the crashing input in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
mode=${1:-short}
bash scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRECDB_FUZZ=ON -DRECDB_TESTS=OFF -DRECDB_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link

if [ "$mode" = long ]; then
  limit=(-runs=10000000)
else
  limit=(-max_total_time="${FUZZ_SECONDS:-30}")
fi
passed=0
for target in build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$target")
  seeds=fuzz/corpus/${name#fuzz_}
  scratch=build-fuzz/scratch/${name#fuzz_}
  log=build-fuzz/scratch/$name.log
  mkdir -p "$scratch"
  echo "fuzz: $name"
  status=0
  (cd build-fuzz && ASAN_OPTIONS=detect_leaks=1 "../$target" -max_len=4096 -print_final_stats=1 "${limit[@]}" \
    "../$scratch" "../$seeds" >"../$log" 2>&1) || status=$?
  grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY|artifact)" "$log" || true
  if [ "$status" -ne 0 ]; then
    echo "fuzz: $name found a fault (exit $status); its output is in $log"
    echo "fuzz: $passed passed, 1 failed"
    exit 1
  fi
  passed=$((passed + 1))
done
echo "fuzz: $passed passed, 0 failed"
