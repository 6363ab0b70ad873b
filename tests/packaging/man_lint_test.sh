#!/usr/bin/env bash
# The manual pages read cleanly: no warning from mandoc's lint nor from
# groff with every warning on (which is what lintian runs).
#
# usage: man_lint_test.sh PAGE...
set -euo pipefail
if ! command -v mandoc >/dev/null || ! command -v groff >/dev/null; then
  echo "mandoc or groff is missing; skipped"
  exit 77
fi
failures=0
for page in "$@"; do
  lint=$(mandoc -Tlint -W warning "$page" 2>&1) || true
  if [ -n "$lint" ]; then
    echo "FAIL: mandoc on $page:"
    echo "$lint"
    failures=$((failures + 1))
  fi
  warnings=$(groff -ww -z -mandoc "$page" 2>&1) || true
  if [ -n "$warnings" ]; then
    echo "FAIL: groff on $page:"
    echo "$warnings"
    failures=$((failures + 1))
  fi
  # The page must also render: a broken macro can leave it empty.
  [ "$(mandoc -Tutf8 "$page" | wc -l)" -gt 20 ] || { echo "FAIL: $page renders to almost nothing"; failures=$((failures + 1)); }
done
[ "$failures" -eq 0 ] || exit 1
echo "PASS"
