#!/usr/bin/env bash
# Real faults of the system and the hints they give on standard error: a
# kernel file whose read fails with EIO (the program's own /proc/self/mem,
# whose first page is never mapped) and a display module that cannot start
# because the process limit is reached (RLIMIT_NPROC of 1, as a user with no
# other process, since root is never held to it). Each hint gives the
# system's reason and nothing that would not mend it.
#   system-faults.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"

for program in "${programs[@]}"; do
  variant=$([ "$program" = floatmix ] && echo float || echo fixed)
  run_program "$program" /proc/self/mem "$sample" -d "$work/$program.pcx"
  check "$program, unreadable kernel: a complete run" status_is 0
  check "$program, unreadable kernel: the hint says it could not be read" \
    has_line "$program: kernel '/proc/self/mem': could not be read (Input/output error): all nine weights are 0"
  run timeout -k 5 60 "$build/mixcheck" "$variant" /proc/self/mem
  check "mixcheck $variant, unreadable kernel: the reading says why it stopped" \
    grep -qF "Reading stopped: the file could not be read (Input/output error) after 0" <<<"$output"
done

# The program of the build folder, beside its display modules, as a user
# who runs nothing else (a free user id), so that the program itself is the
# only process the limit counts and its start of the module is refused.
limited=()
if am_root; then
  uid=61000
  while ps -U "$uid" -o pid= >/dev/null; do uid=$((uid + 1)); done
  limited=(setpriv --reuid="$uid" --regid="$uid" --clear-groups)
fi
if [ ! -x "$build/convolver-window" ]; then
  skip "the process limit at a module's start: this build has no window module"
elif ! "${limited[@]}" test -x "$build/floatmix"; then
  skip "the process limit at a module's start: the user the test switches to cannot reach $build"
else
  for program in "${programs[@]}"; do
    # LeakSanitizer's check at exit starts a thread, which the limit refuses.
    run CONVOLVER_DISPLAY=window SDL_VIDEODRIVER=dummy ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" \
      timeout -k 5 60 prlimit --nproc=1 "${limited[@]}" "$build/$program" "$work/identity.txt" "$sample"
    check "$program, process limit: the mode set fails" status_is 1
    check "$program, process limit: the system's reason" has_line \
      "$program: cannot open a window: cannot start $build/convolver-window: Resource temporarily unavailable"
  done
fi
finish
