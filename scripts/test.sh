#!/usr/bin/env bash
# Sets up, builds and runs every test: a normal build (build/), an
# AddressSanitizer + UndefinedBehaviorSanitizer build (build-asan/), and a
# short run of every fuzz target (build-fuzz/, 30 seconds each).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs=$(nproc)

bash scripts/build.sh build -DCMAKE_BUILD_TYPE=RelWithDebInfo
(cd build && ctest --output-on-failure -j "$jobs")

bash scripts/build.sh build-asan -DCMAKE_BUILD_TYPE=Debug -DRECDB_SANITIZE=ON
(cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j "$jobs")

bash scripts/fuzz.sh
