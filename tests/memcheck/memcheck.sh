#!/bin/sh
# One whole run of PROGRAM under Valgrind's memcheck, answering the key wait
# with end of input: it must save, end with status 0 and show no error and no
# leak of any kind (but libstdc++'s own pool, see libstdc++.supp).
#   memcheck.sh PROGRAM KERNEL PICTURE
set -eu
work=$(mktemp -d "${TMPDIR:-/tmp}/convolver-memcheck.$$.XXXXXX")
trap 'rm -rf "$work"' EXIT
CONVOLVER_DISPLAY=none valgrind --tool=memcheck --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --error-exitcode=99 --track-origins=yes \
  --suppressions="$(dirname "$0")/libstdc++.supp" \
  "$1" "$2" "$3" -d "$work/result.pcx" </dev/null
test -s "$work/result.pcx"
