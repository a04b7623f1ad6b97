#!/bin/sh
# One whole run of PROGRAM under Valgrind's memcheck, answering the key wait
# with end of input: it must save, end with status 0 and show no error and no
# leak of any kind (but libstdc++'s own pool, see libstdc++.supp).
#   memcheck.sh PROGRAM KERNEL PICTURE DESTINATION
set -eu
rm -f "$4"
CONVOLVER_DISPLAY=none valgrind --tool=memcheck --leak-check=full --show-leak-kinds=all \
  --errors-for-leak-kinds=all --error-exitcode=99 --track-origins=yes \
  --suppressions="$(dirname "$0")/libstdc++.supp" \
  "$1" "$2" "$3" -d "$4" </dev/null
test -s "$4"
