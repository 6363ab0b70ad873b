#!/usr/bin/env bash
# The command lines of both programs: --help, --version and refused
# arguments, each checked for its exit status and for what goes to the
# standard output and the standard error. Runs in an empty folder, so a
# program that opened its store or wrote anything there is caught.
#
# usage: command_line_test.sh path/to/dbcli path/to/dbserver VERSION
set -euo pipefail

dbcli=$(realpath "$1")
dbserver=$(realpath "$2")
version=$3
checks=$(realpath "$(dirname "$0")/checks.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# shellcheck source=checks.sh
source "$checks"

# run PROGRAM ARGS...: sets status, out and err.
run() { run_with_input /dev/null "$@"; }

# Refused arguments: exit 2, nothing on the standard output, and exactly
# the reason and the hint on the standard error.
refused_cases=(
  "dbcli|--frob|unknown option --frob"
  "dbcli|-x|unknown option -x"
  "dbcli|stray|unexpected argument stray"
  "dbcli|--help --frob|unknown option --frob"
  "dbserver|--frob|unknown option --frob"
  "dbserver|--frob 1|unknown option --frob"
  "dbserver|stray|unexpected argument stray"
  "dbserver|--workers|the option --workers needs a value"
  "dbserver|--workers 0|--workers takes a number from 1 to 1024"
  "dbserver|--version --sync fast|--sync takes normal or full"
  "dbserver|--store mysql:foo|the store must be sqlite:FILE or a PostgreSQL connection string (postgresql://... or key=value)"
  "dbserver|--db=|the database file name is empty"
  "dbserver|-rx|unknown option -x"
  "dbserver|--read-only=yes|the option --read-only takes no value"
  "dbserver|-rw|the option -w needs a value"
  "dbserver|-- stray|unexpected argument stray"
  "dbserver|--store=host=h --read-only|--read-only serves SQLite stores only"
)
for case in "${refused_cases[@]}"; do
  IFS='|' read -r program args reason <<<"$case"
  # shellcheck disable=SC2086 # the arguments are split on purpose
  run "${!program}" $args
  expected=$(printf '%s: %s\nTry '\''%s --help'\'' for more information.' "$program" "$reason" "$program")
  [ "$status" = 2 ] || fail "$program $args: exit status $status, not 2"
  [ -z "$out" ] || fail "$program $args: wrote to the standard output: $out"
  [ "$err" = "$expected" ] || fail "$program $args: standard error was [$err], not [$expected]"
done

# --version: one line, the name and the release.
for program in dbcli dbserver; do
  run "${!program}" --version
  [ "$status" = 0 ] || fail "$program --version: exit status $status"
  [ "$out" = "$program $version" ] || fail "$program --version printed [$out]"
  [ -z "$err" ] || fail "$program --version wrote to the standard error: $err"
done

# --help: exit 0, the whole help on the standard output, nothing else.
help_words_dbcli="usage: dbcli|--help|--version|insert|remove|select|reselect|print|fileprint|DBinfo|login|closeserver|exit|dbcli(1)"
help_words_dbserver="usage: dbserver|--store|PostgreSQL|--db|--password|DBSERVER_PASSWORD|--sync|--workers|--timeout|--max-connections|--backup|--help|--version|dbserver(8)"
for program in dbcli dbserver; do
  for option in --help -h "--version --help"; do
    # shellcheck disable=SC2086
    run "${!program}" $option
    [ "$status" = 0 ] || fail "$program $option: exit status $status"
    [ -z "$err" ] || fail "$program $option wrote to the standard error: $err"
    words_var=help_words_$program
    IFS='|' read -r -a words <<<"${!words_var}"
    for word in "${words[@]}"; do
      grep -qF -- "$word" <<<"$out" || fail "$program $option does not mention $word"
    done
  done
done
# Each request word has a line of its own in the client's help.
run "$dbcli" --help
for word in insert remove select reselect print fileprint DBinfo login closeserver exit; do
  grep -qE "^  $word( |$)" <<<"$out" || fail "dbcli --help has no line for $word"
done

# A store that cannot be opened: exit 1 and one line that says why.
run "$dbserver" --db "$work/no-such-folder/db.sqlite"
[ "$status" = 1 ] || fail "an unusable store: exit status $status, not 1"
[ "$(wc -l <<<"$err")" = 1 ] && [[ "$err" == "dbserver: "* ]] || fail "an unusable store: standard error was [$err]"

leftovers=$(find "$work" -mindepth 1 ! -name '.out' ! -name '.err')
[ -z "$leftovers" ] || fail "files left behind: $leftovers"

finish
