#!/usr/bin/env bash
# Each program's manual page lists exactly the options its --help lists:
# the same names, the same short and long forms together, and a value
# where --help shows one. Works from whatever options the programs have.
#
# usage: man_options_test.sh PROGRAM PAGE [PROGRAM PAGE]...
set -euo pipefail

# One line per option of --help's "Options:" block: its names in order,
# comma-separated, and " VALUE" when it takes one.
help_options() {
  "$1" --help | awk '
    /^Options:/ { inside = 1; next }
    inside && /^$/ { exit }
    inside && match($0, /^ +-/) && RLENGTH <= 5 {
      sub(/^ +/, "")
      spec = $0
      sub(/  .*/, "", spec)           # the description starts after two blanks
      n = split(spec, words, /[ ,]+/)
      names = ""; value = ""
      for (i = 1; i <= n; i++) {
        word = words[i]
        if (word ~ /^-/) {
          # --name=VALUE and --name[=VALUE] take a value too.
          if (match(word, /[=[]/)) { value = " VALUE"; word = substr(word, 1, RSTART - 1) }
          names = names (names == "" ? "" : ",") word
        } else if (word != "") value = " VALUE"
      }
      print names value
    }'
}

# The same from the page's OPTIONS section: every ".It Fl ..." line.
page_options() {
  awk '
    /^\.Sh / { inside = ($2 == "OPTIONS"); next }
    inside && /^\.It Fl / {
      names = ""; value = ""
      for (i = 2; i <= NF; i++) {
        if ($i == "Fl" && i < NF) { names = names (names == "" ? "" : ",") "-" $(i + 1); i++ }
        else if ($i != ",") value = " VALUE"
      }
      print names value
    }' "$1"
}

failures=0
while [ $# -ge 2 ]; do
  program=$1 page=$2
  shift 2
  name=$(basename "$program")
  help=$(help_options "$program" | sort)
  manual=$(page_options "$page" | sort)
  if [ -z "$help" ] || [ -z "$manual" ]; then
    echo "FAIL: $name: no options found (--help: ${help:-none}; $(basename "$page"): ${manual:-none})"
    failures=$((failures + 1))
    continue
  fi
  if [ "$help" != "$manual" ]; then
    echo "FAIL: $name --help and $(basename "$page") list other options (< --help, > manual):"
    diff <(echo "$help") <(echo "$manual") | grep '^[<>]' || true
    failures=$((failures + 1))
  fi
done
[ "$failures" -eq 0 ] || exit 1
echo "PASS"
