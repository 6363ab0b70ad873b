#!/usr/bin/env bash
# The options of dbcli as getopt_long reads them: both forms of a value,
# bundled short options, "--" ending the options, and every bad value
# refused with exit status 2 and its one-line reason. An accepted command
# line runs -c requests that need no server (database switches), so its
# transcript shows that the options took effect.
#
# usage: client_options_test.sh path/to/dbcli
set -euo pipefail

dbcli=$(realpath "$1")
checks=$(realpath "$(dirname "$0")/checks.sh")
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cd "$work"

# shellcheck source=checks.sh
source "$checks"

# run ARGS...: runs dbcli; sets status, out and err.
run() { run_with_input /dev/null "$dbcli" "$@"; }

switched() { printf '0>:: DB is changed successfully: %s.\n%s>:: Good bye!' "$1" "$1"; }

# Accepted command lines: arguments (split on blanks) | exit status | standard output.
accepted=(
  "-c 7|0|$(switched 7)"
  "-c7|0|$(switched 7)"
  "--command=7|0|$(switched 7)"
  "--command 7|0|$(switched 7)"
  "--comm=7|0|$(switched 7)"
  "-bc 7|0|$(switched 7)"
  "-bt 5 -c 7|0|$(switched 7)"
  "-t5 -c 7|0|$(switched 7)"
  "--timeout=86400 -c 7|0|$(switched 7)"
  "--timeout 1 -c 7|0|$(switched 7)"
  "--max-selection=1 -c 7|0|$(switched 7)"
  "--max-selection 1K -c 7|0|$(switched 7)"
  "--max-selection=3B -c 7|0|$(switched 7)"
  "--max-selection=16G -c 7|0|$(switched 7)"
  "-c 7 --|0|$(switched 7)"
  "-c 7 -c 8|0|0>:: DB is changed successfully: 7.
7>:: DB is changed successfully: 8.
8>:: Good bye!"
  "-c x -c 8|0|0>:: Unknown Request Type.
0>:: DB is changed successfully: 8.
8>:: Good bye!"
  "-bc x -c 8|3|0>:: Unknown Request Type."
  "-c x --bail -c 8|3|0>:: Unknown Request Type."
)
for case in "${accepted[@]}"; do
  args=${case%%|*}
  rest=${case#*|}
  expected_status=${rest%%|*}
  expected_out=${rest#*|}
  # shellcheck disable=SC2086 # the arguments are split on purpose
  run $args
  [ "$status" = "$expected_status" ] || fail "dbcli $args: exit status $status, not $expected_status"
  [ "$out" = "$expected_out" ] || fail "dbcli $args: standard output was [$out], not [$expected_out]"
  [ -z "$err" ] || fail "dbcli $args: wrote to the standard error: $err"
done

# Refused command lines: exit 2, nothing run, the reason and the hint.
refused=(
  "--db=x|unknown option --db"
  "--frob=1 -c 7|unknown option --frob"
  "-bx|unknown option -x"
  "-c 7 stray|unexpected argument stray"
  "-- -c 7|unexpected argument -c"
  "--help=yes|the option --help takes no value"
  "--bail=1|the option --bail takes no value"
  "-c|the option --command needs a value"
  "-bf|the option --file needs a value"
  "--timeout|the option --timeout needs a value"
  "--password-file|the option --password-file needs a value"
  "--timeout=0|--timeout takes a number of seconds from 1 to 86400"
  "--timeout=86401|--timeout takes a number of seconds from 1 to 86400"
  "-t -5|--timeout takes a number of seconds from 1 to 86400"
  "-t 5s|--timeout takes a number of seconds from 1 to 86400"
  "-t 99999999999999999999|--timeout takes a number of seconds from 1 to 86400"
  "--password-file=|--password-file takes a file name"
  "--max-selection=0|--max-selection takes a number of records, or of bytes with B, K, M or G after it"
  "--max-selection=5k|--max-selection takes a number of records, or of bytes with B, K, M or G after it"
  "--max-selection=-1|--max-selection takes a number of records, or of bytes with B, K, M or G after it"
  "--max-selection=K|--max-selection takes a number of records, or of bytes with B, K, M or G after it"
  "--max-selection=17179869184G|--max-selection takes a number of records, or of bytes with B, K, M or G after it"
)
for case in "${refused[@]}"; do
  IFS='|' read -r args reason <<<"$case"
  # shellcheck disable=SC2086
  run $args
  expected=$(printf 'dbcli: %s\nTry '\''dbcli --help'\'' for more information.' "$reason")
  [ "$status" = 2 ] || fail "dbcli $args: exit status $status, not 2"
  [ -z "$out" ] || fail "dbcli $args: wrote to the standard output: $out"
  [ "$err" = "$expected" ] || fail "dbcli $args: standard error was [$err], not [$expected]"
done

# Every option that --help lists is taken in its long form with a value
# of its kind; so --help names no option the program does not know.
printf '7\n' >"$work/requests"
printf 'pw\n' >"$work/password"
chmod 600 "$work/password"
declare -A sample=([--command]=7 [--file]="$work/requests" [--timeout]=5 [--password-file]="$work/password"
  [--max-selection]=10M)
run --help
help=$out
for option in $(grep -oE -- '^ +(-[a-z], )?--[a-z-]+' <<<"$help" | grep -oE -- '--[a-z-]+'); do
  case $option in
    --help | --version) continue ;;
    --bail) run "$option" -c 7 ;;
    *)
      [ -n "${sample[$option]:-}" ] || { fail "no sample value for $option of --help"; continue; }
      run "$option=${sample[$option]}" -c 7
      ;;
  esac
  [ "$status" = 0 ] || fail "dbcli $option from --help was not accepted: $err"
done

finish
