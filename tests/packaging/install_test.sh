#!/usr/bin/env bash
# `DESTDIR=... cmake --install` lays every file in its place with its mode,
# for the system prefix and for another one, also when the build made only
# the two programs (as scripts/run.sh does); the installed programs run;
# the service unit is sound, comes back after any stop it did not ask for,
# may reach a database on another host, and keeps the password off the
# command line.
#
# usage: install_test.sh BUILD_DIR EXPECTED_FILES VERSION
set -euo pipefail
build=$(realpath "$1")
expected=$(realpath "$2")
version=$3
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# What lies under a folder, one "mode path" line per file.
laid_files() { (cd "$1" && find . -type f -printf '%M %P\n' | sort -k2); }

echo "== after a build of the two programs alone"
# What the install takes from the build folder besides the programs.
generated=("$build/man/dbcli.1.gz" "$build/man/dbserver.8.gz" "$build/packaging/changelog.gz")
rm -f "${generated[@]}"
cmake --build "$build" --target dbcli dbserver >"$work/build.log" 2>&1 || { cat "$work/build.log"; exit 1; }
for file in "${generated[@]}"; do
  [ -f "$file" ] || fail "building dbcli and dbserver did not make $file"
done

echo "== prefix /usr"
dest=$work/usr
DESTDIR=$dest cmake --install "$build" --prefix /usr >"$work/install.log" || { cat "$work/install.log"; exit 1; }
diff <(grep -v '^#' "$expected" | sort -k2) <(laid_files "$dest") || fail "the files laid differ from the list (< expected, > laid)"
[ "$("$dest/usr/bin/dbcli" --version)" = "dbcli $version" ] || fail "the installed dbcli does not run"
[ "$("$dest/usr/sbin/dbserver" --version)" = "dbserver $version" ] || fail "the installed dbserver does not run"

unit=$dest/lib/systemd/system/dbserver.service
exec_start=$(grep '^ExecStart=' "$unit")
[ "$exec_start" = 'ExecStart=/usr/sbin/dbserver --store sqlite:/var/lib/dbserver/dbserver.sqlite $DBSERVER_OPTIONS' ] ||
  fail "unexpected $exec_start"
for line in DynamicUser=yes StateDirectory=dbserver EnvironmentFile=-/etc/default/dbserver NoNewPrivileges=yes \
  PrivateTmp=yes ProtectSystem=strict ProtectHome=yes "RestrictAddressFamilies=AF_INET AF_INET6 AF_UNIX" \
  CapabilityBoundingSet= Restart=always RestartPreventExitStatus=2 WantedBy=multi-user.target; do
  grep -qxF -- "$line" "$unit" || fail "the unit lacks $line"
done
# A PostgreSQL store on another machine must be reachable.
grep -q '^IPAddress\(Deny\|Allow\)=' "$unit" && fail "the unit limits the addresses the server may reach"
grep -q -- '--password' "$unit" && fail "the unit puts a password on the command line"
grep -q '^#DBSERVER_PASSWORD=$' "$dest/etc/default/dbserver" || fail "the settings file does not offer the password"

if command -v systemd-analyze >/dev/null; then
  # Checked as installed, with the program where this install put it.
  sed "s|^ExecStart=/usr/sbin/dbserver|ExecStart=$dest/usr/sbin/dbserver|" "$unit" >"$work/dbserver.service"
  if ! report=$(systemd-analyze verify --man=no "$work/dbserver.service" 2>&1) || [ -n "$report" ]; then
    fail "systemd-analyze verify: $report"
  fi
  # With the README's drop-in that keeps a machine with the SQLite store on
  # the loopback (read from beside the unit).
  mkdir "$work/dbserver.service.d"
  awk '/^```ini$/ { inside = 1; next } /^```$/ { inside = 0 } inside' "$dest/usr/share/doc/recdb/README.md" \
    >"$work/dbserver.service.d/loopback.conf"
  grep -qx 'IPAddressDeny=any' "$work/dbserver.service.d/loopback.conf" ||
    fail "the README shows no drop-in that keeps the service on the loopback"
  if ! report=$(systemd-analyze verify --man=no "$work/dbserver.service" 2>&1) || [ -n "$report" ]; then
    fail "systemd-analyze verify with the README's drop-in: $report"
  fi
else
  echo "systemd-analyze is not installed: the unit check is skipped"
fi

echo "== prefix /opt/recdb"
dest=$work/opt
DESTDIR=$dest cmake --install "$build" --prefix /opt/recdb >"$work/install.log" || { cat "$work/install.log"; exit 1; }
diff <(grep -v '^#' "$expected" | sed -E 's#^(\S+) (usr/)?#\1 opt/recdb/#' | sort -k2) <(laid_files "$dest") ||
  fail "the files laid under /opt/recdb differ from the list (< expected, > laid)"
grep -qx 'ExecStart=/opt/recdb/sbin/dbserver .*' "$dest/opt/recdb/lib/systemd/system/dbserver.service" ||
  fail "the unit does not start the program of its own prefix"
grep -qx 'EnvironmentFile=-/opt/recdb/etc/default/dbserver' "$dest/opt/recdb/lib/systemd/system/dbserver.service" ||
  fail "the unit does not read the settings of its own prefix"

[ "$failures" -eq 0 ] || exit 1
echo "PASS"
