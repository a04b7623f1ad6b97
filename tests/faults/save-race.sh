#!/usr/bin/env bash
# The save against a name that changes under it: a helper swaps the
# destination's name, in one atomic step and again and again, between a FIFO
# (with a reader) and a symbolic link to a victim file, while the programs
# save to that name. The save decides once, on what the kernel's walk opened,
# so each save either goes into the FIFO or is refused; the victim, which sits
# in a directory where no file can be replaced, must never be written in place.
#   save-race.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"

runs=400
d=$work/race
mkdir -p "$d/locked"
head -c 50000 /dev/urandom >"$d/locked/victim"
cp "$d/locked/victim" "$d/original"
chmod 644 "$d/locked/victim"
chmod 555 "$d/locked"
mkfifo "$d/dest"
ln -s "$d/locked/victim" "$d/other"
cp "$sample" "$d/source.pcx"

# A reader that keeps the FIFO open and drains it for the whole test.
cat <>"$d/dest" >/dev/null &
reader=$!
"$bin/swap_names" "$d/dest" "$d/other" 1000000000 &
swapper=$!
trap 'kill "$swapper" "$reader" 2>/dev/null; chmod -R u+w "$work"; rm -rf "$work"' EXIT

written_in_place=0
for program in "${programs[@]}"; do
  for _ in $(seq 1 "$runs"); do
    run_program "$program" "$work/identity.txt" "$d/source.pcx" -d "$d/dest"
    if ! cmp -s "$d/original" "$d/locked/victim"; then
      written_in_place=$((written_in_place + 1))
      cp "$d/original" "$d/locked/victim" 2>/dev/null || true
    fi
  done
done
check "the swapper was still swapping at the end" kill -0 "$swapper"
check "the victim was never written in place ($written_in_place of $((2 * runs)) saves did)" \
  test "$written_in_place" -eq 0
check "the victim directory holds only the victim" test "$(ls -A "$d/locked")" = victim
finish
