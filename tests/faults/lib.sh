# Shared set-up of the fault tests, sourced with the build folder as $1:
# the two programs, a private directory that goes away at the end, a kernel,
# the sample picture, and small helpers that count checks. Every run of a
# program has a time limit, so a hang fails the test instead of blocking.
# The scratch directory is one that every user can enter, and the programs,
# the helpers and the sample are copied into it, so that runs as another user
# work wherever the checkout is (a home directory of mode 0700, say).
set -euo pipefail

build=$(cd "$1" && pwd)
programs=(floatmix fixedmix)
work=$(mktemp -d "${TMPDIR:-/tmp}/convolver-faults.XXXXXX")
chmod 755 "$work"
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
bin=$work/bin
mkdir "$bin"
cp "$build/floatmix" "$build/fixedmix" "$build/tests/faults/swap_names" "$build/tests/faults/default_signals" "$bin/"
sample=$work/gray-ramp.pcx
cp "$build/samples/gray-ramp.pcx" "$sample"
printf '0 0 0\n0 1 0\n0 0 0\n' >"$work/identity.txt"

passed=0
failed=0
# check DESCRIPTION COMMAND...: counts the command's success or prints a failure.
check() {
  local description=$1
  shift
  if "$@"; then
    passed=$((passed + 1))
  else
    failed=$((failed + 1))
    echo "FAIL: $description" >&2
  fi
}
skip() { echo "SKIP: $*"; }
finish() {
  echo "$passed passed, $failed failed"
  [ "$failed" -eq 0 ]
}

# run [ENV=VALUE...] PROGRAM ARGS...: runs with no input and a time limit; sets
# $status and $output (standard output and error).
run() {
  set +e
  output=$(env CONVOLVER_DISPLAY=none "$@" </dev/null 2>&1 | head -c 100000)
  status=${PIPESTATUS[0]}
  set -e
}
run_program() {
  local program=$1
  shift
  run timeout -k 5 60 "$bin/$program" "$@"
}

# No temporary file of a save is left in DIR (they are named .convolver-*).
no_temporaries() { [ -z "$(find "$1" -name '.convolver-*' -print -quit)" ]; }
same_file() { cmp -s "$1" "$2"; }
is_char_device() { [ "$(stat -c '%F %t:%T' "$1")" = "character special file $2" ]; }
has_line() { grep -qxF -- "$1" <<<"$output"; }
status_is() { [ "$status" -eq "$1" ]; }
am_root() { [ "$(id -u)" -eq 0 ]; }
