#!/usr/bin/env bash
# 64 runs of each program at once, all saving to the same destination. The
# runs use eight different scales, so their results differ; at the end the
# destination must be exactly one run's complete result, with no temporary
# file left beside it. Each run stops itself before it starts the program and
# all go on together, so that the 64 really run at the same time. Their
# standard input is a FIFO whose only writer is this script: once all wait for
# their key, closing it answers every wait at the same moment, which starts all
# FLOATMIX saves at once (FIXEDMIX saves before its key wait).
#   concurrent-saves.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"

runs=64
scales=8
cp "$sample" "$work/picture.pcx"
for scale in $(seq 0 $((scales - 1))); do
  run_program floatmix "$work/identity.txt" "$work/picture.pcx" -s "$scale" -d "$work/expected-$scale.pcx"
  check "reference result for scale $scale" status_is 0
done
check "the $scales scales give $scales different results" \
  test "$(cat "$work"/expected-*.pcx | wc -c)" -gt 0 -a "$(md5sum "$work"/expected-*.pcx | cut -d' ' -f1 | sort -u | wc -l)" -eq "$scales"

stopped() { [ "$(cut -d' ' -f3 "/proc/$1/stat")" = T ]; }
# The program that `timeout` (PID) runs sleeps in its key wait.
in_key_wait() {
  local child
  child=$(cat "/proc/$1/task/$1/children" 2>/dev/null) || return 1
  [ -n "$child" ] && grep -q poll "/proc/${child% }/wchan" 2>/dev/null
}

for program in "${programs[@]}"; do
  d=$work/$program
  mkdir "$d"
  head -c 70000 /dev/urandom >"$d/shared.pcx"
  keys=$work/keys-$program
  mkfifo "$keys"
  exec 4<>"$keys" 3<"$keys" 5>"$keys" 4>&-
  pids=()
  for i in $(seq 1 "$runs"); do
    (
      kill -STOP "$BASHPID"
      exec env CONVOLVER_DISPLAY=none timeout -k 5 120 "$bin/$program" "$work/identity.txt" "$work/picture.pcx" \
        -s $((i % scales)) -d "$d/shared.pcx"
    ) <&3 3<&- 5>&- >"$d/output-$i" 2>&1 &
    pids+=($!)
  done
  exec 3<&-
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 1000); do stopped "$pid" && break; sleep 0.01; done
  done
  kill -CONT "${pids[@]}"
  waiting=0
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 3000); do in_key_wait "$pid" && break; sleep 0.01; done
    in_key_wait "$pid" && waiting=$((waiting + 1))
  done
  check "$program: all $runs runs waited for their key together ($waiting did)" test "$waiting" -eq "$runs"
  exec 5>&-
  failures=0
  for pid in "${pids[@]}"; do wait "$pid" || failures=$((failures + 1)); done
  check "$program: all $runs concurrent runs ended with status 0 ($failures did not)" test "$failures" -eq 0

  matches=0
  for scale in $(seq 0 $((scales - 1))); do
    if cmp -s "$d/shared.pcx" "$work/expected-$scale.pcx"; then matches=$((matches + 1)); fi
  done
  check "$program: the destination is one run's complete result" test "$matches" -eq 1
  check "$program: no temporary file left" no_temporaries "$d"
  check "$program: nothing but the destination and the outputs" \
    test "$(find "$d" -mindepth 1 ! -name 'output-*' | wc -l)" -eq 1
done

finish
