#!/usr/bin/env bash
# Builds the fuzz targets with clang and runs each one.
#   scripts/fuzz.sh            short run: 30 seconds per target
#   scripts/fuzz.sh long       10 million executions per target
# New inputs go to a scratch folder; the seed corpora in fuzz/corpus/ are
# read only. A finding stops the run with the crashing input in build-fuzz/.
set -euo pipefail
cd "$(dirname "$0")/.."
mode=${1:-short}
bash scripts/build.sh build-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DRECDB_FUZZ=ON -DRECDB_TESTS=OFF -DRECDB_SANITIZE=ON -DCMAKE_CXX_FLAGS=-fsanitize=fuzzer-no-link

if [ "$mode" = long ]; then
  limit=(-runs=10000000)
else
  limit=(-max_total_time="${FUZZ_SECONDS:-30}")
fi
for target in build-fuzz/fuzz/fuzz_*; do
  name=$(basename "$target")
  seeds=fuzz/corpus/${name#fuzz_}
  scratch=build-fuzz/scratch/${name#fuzz_}
  mkdir -p "$scratch"
  echo "fuzz: $name"
  (cd build-fuzz && ASAN_OPTIONS=detect_leaks=1 "../$target" -max_len=4096 -print_final_stats=1 "${limit[@]}" \
    "../$scratch" "../$seeds" 2>&1 | grep -E "^(stat::number_of_executed_units|stat::peak_rss_mb|==|SUMMARY|artifact)" || true)
  (cd build-fuzz && test -z "$(ls crash-* leak-* timeout-* oom-* 2>/dev/null)") || { echo "fuzz: $name found a fault"; exit 1; }
done
