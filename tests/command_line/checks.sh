# What the command-line test scripts share: a count of failures, a run
# that keeps a program's exit status and both output streams, and the
# verdict at the end. Sourced once `work` names the test's own folder.

failures=0
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# run_with_input FILE PROGRAM ARGS...: runs PROGRAM with FILE as its
# standard input; sets status, out and err.
run_with_input() {
  local input=$1
  shift
  set +e
  "$@" <"$input" >"$work/.out" 2>"$work/.err"
  status=$?
  set -e
  out=$(cat "$work/.out")
  err=$(cat "$work/.err")
}

# Ends the script: exit status 1 after any failure.
finish() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures failure(s)"
    exit 1
  fi
  echo "PASS"
}
