#!/usr/bin/env bash
# Configures and builds one build folder:
#   scripts/build.sh DIR [cmake options...] [-- build options...]
# Everything after "--" goes to the build step, e.g. "--target dbcli -j2";
# without it every target is built. DIR is taken from the repository root
# when relative. The configure step's chatter is dropped; the build's
# progress goes to standard output.
set -euo pipefail
cd "$(dirname "$0")/.."
dir=$1
shift
configure=()
while [ $# -gt 0 ] && [ "$1" != -- ]; do
  configure+=("$1")
  shift
done
[ $# -gt 0 ] && shift  # the "--"
cmake -S . -B "$dir" -G Ninja "${configure[@]}" >/dev/null
cmake --build "$dir" "$@"
