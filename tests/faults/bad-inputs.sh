#!/usr/bin/env bash
# Kernels and pictures that are not files: a FIFO, /dev/zero, /dev/urandom, a
# directory. Each gives a clear result within the time limit, never a hang.
#   bad-inputs.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"

mkfifo "$work/fifo"
cp "$sample" "$work/picture.pcx"

for program in "${programs[@]}"; do
  [ "$program" = floatmix ] && picture_message="For Processing" || picture_message="for Processing"

  # A kernel that is no file of numbers leaves the weights 0 (random bytes
  # may give a few): the run goes through.
  for kernel in "$work/fifo" /dev/zero /dev/urandom; do
    run_program "$program" "$kernel" "$work/picture.pcx" -d "$work/out.pcx"
    check "$program, kernel $kernel: a complete run" status_is 0
    check "$program, kernel $kernel: no hang" test "$status" -ne 124
    check "$program, kernel $kernel: the closing screen" grep -q BBS <<<"$output"
  done
  run_program "$program" "$work" "$work/picture.pcx"
  check "$program, kernel is a directory: exit 1" status_is 1
  upper=$(tr a-z A-Z <<<"$work")
  check "$program, kernel is a directory: message" has_line "Could Not Locate Kernal Datafile $upper"

  # A picture that is no ordinary file passes the existence test and is then
  # not found by the loading (-14); the run goes on and ends with status 1.
  for picture in "$work/fifo" /dev/zero /dev/urandom; do
    run_program "$program" "$work/identity.txt" "$picture" -d "$work/out.pcx"
    check "$program, picture $picture: exit 1" status_is 1
    check "$program, picture $picture: palette message" grep -qF "Could Not Obtain Palette from PCX File -14" <<<"$output"
    check "$program, picture $picture: display message" grep -qF "Could Not Display the PCX Picture -14" <<<"$output"
    check "$program, picture $picture: the closing screen" grep -q BBS <<<"$output"
  done
  run_program "$program" "$work/identity.txt" "$work"
  check "$program, picture is a directory: exit 1" status_is 1
  check "$program, picture is a directory: message" has_line "Could Not Locate File $upper $picture_message"
  check "$program, picture is a directory: nothing else" test "$(wc -l <<<"$output")" -eq 1
done

check "the FIFO is still a FIFO" test -p "$work/fifo"
finish
