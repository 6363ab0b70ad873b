#!/usr/bin/env bash
# `cpack -G DEB` builds the package: it holds exactly the installed files,
# owned by root, depends on the shared libraries the programs link, keeps
# the settings file as a conffile, and lintian reports no error.
#
# usage: package_test.sh BUILD_DIR EXPECTED_FILES VERSION
set -euo pipefail
build=$(realpath "$1")
expected=$(realpath "$2")
version=$3
if ! command -v dpkg-deb >/dev/null; then
  echo "dpkg-deb is missing; skipped"
  exit 77
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; exit 1; }
deb=$work/recdb_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "FAIL: no $deb"; ls "$work"; exit 1; }

# Files only (directories end in /), as "mode path".
dpkg-deb -c "$deb" | awk '$6 !~ /\/$/ { sub(/^\.\//, "", $6); print $1, $6 }' | sort -k2 >"$work/listed"
diff <(grep -v '^#' "$expected" | sort -k2) "$work/listed" || fail "the package's files differ from the list (< expected, > packed)"
dpkg-deb -c "$deb" | awk '$2 != "root/root"' | grep . && fail "files not owned by root"

depends=$(dpkg-deb -f "$deb" Depends)
for library in libc6 libstdc++6 libsqlite3-0 libreadline8; do
  grep -q "$library" <<<"$depends" || fail "Depends lacks $library: $depends"
done
[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "the package version is not $version"
dpkg-deb --ctrl-tarfile "$deb" | tar -xO ./conffiles | grep -qx /etc/default/dbserver ||
  fail "/etc/default/dbserver is not a conffile"

if command -v lintian >/dev/null; then
  lintian --fail-on error "$deb" >"$work/lintian.log" 2>&1 || { fail "lintian:"; cat "$work/lintian.log"; }
  grep '^E:' "$work/lintian.log" && fail "lintian reports errors"
  grep -E '^[WE]:' "$work/lintian.log" || true
else
  echo "lintian is missing: the package was not linted"
  failures=$((failures + 1))
fi

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
