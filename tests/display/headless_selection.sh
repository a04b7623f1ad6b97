#!/usr/bin/env bash
# The display choice where no picture can be shown: the default falls back to
# the off-screen display and behaves byte for byte as CONVOLVER_DISPLAY=none,
# without starting any display module or loading any library; a backend asked for by name that cannot
# start fails the mode set with its message and nothing else.
#
#   headless_selection.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
kernels="$(cd "$(dirname "$0")/../../kernels" && pwd)"
sample="$build/samples/gray-ramp.pcx"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
passes=0
failures=0
check() {
  if "$@"; then passes=$((passes + 1)); else echo "FAIL: $*" >&2; failures=$((failures + 1)); fi
}

# run NAME PROGRAM [ENV...] -- ARGS: runs with stdout in a file and no input.
run() {
  local name=$1 program=$2
  shift 2
  local environment=()
  while [ "$1" != -- ]; do environment+=("$1"); shift; done
  shift
  local status=0
  (cd "$work" && env -u DISPLAY -u WAYLAND_DISPLAY -u CONVOLVER_DISPLAY -u SDL_VIDEODRIVER "${environment[@]}" \
    "$program" "$@" </dev/null >"$work/$name.out" 2>"$work/$name.err") || status=$?
  echo "$status" >"$work/$name.status"
}

same_run() { cmp -s "$work/$1.out" "$work/$2.out" && cmp -s "$work/$1.status" "$work/$2.status"; }
not_in() { ! grep -q "$1" "$2"; }
same_file() { cmp -s "$work/$1" "$work/$2"; }

for program in floatmix fixedmix; do
  exe="$build/$program"
  kernel="$kernels/$program/edge.txt"
  run "$program-none" "$exe" CONVOLVER_DISPLAY=none -- "$kernel" "$sample" -d "$program-none.pcx"
  # Unset and "auto", with no graphical session; a DISPLAY that cannot be
  # reached falls back the same way.
  # (LeakSanitizer cannot work under a tracer: a sanitized build checks
  # leaks in the other runs.)
  run "$program-unset" strace ASAN_OPTIONS="${ASAN_OPTIONS:-}:detect_leaks=0" -- \
    -f -qq -e trace=execve,openat -o "$work/$program-unset.trace" "$exe" "$kernel" "$sample" -d "$program-unset.pcx"
  run "$program-auto" "$exe" CONVOLVER_DISPLAY=auto DISPLAY=:97 -- "$kernel" "$sample" -d "$program-auto.pcx"
  for name in unset auto; do
    check same_run "$program-none" "$program-$name"
    check same_file "$program-none.pcx" "$program-$name.pcx"
  done
  check [ "$(cat "$work/$program-none.status")" = 0 ]
  # The trace names every program started and every file opened: the
  # program itself, and no display module or display library.
  check [ "$(grep -c 'execve(' "$work/$program-unset.trace")" = 1 ]
  check grep -q "execve(\"$exe\"" "$work/$program-unset.trace"
  check not_in 'libSDL2\|libchafa\|libX11\|libwayland' "$work/$program-unset.trace"
  # Usage and a missing file never reach the display.
  run "$program-usage-none" "$exe" CONVOLVER_DISPLAY=none --
  run "$program-usage-unset" "$exe" --
  check same_run "$program-usage-none" "$program-usage-unset"
done

# Asked for by name and unable to start: the mode-set message, status 1, and
# nothing written to the terminal or the destination.
message="Could Not Set Medium Resolution 256 Color Video Mode"
expect_mode_set_failure() {
  local name=$1
  check [ "$(cat "$work/$name.out")" = "$message" ]
  check [ "$(cat "$work/$name.status")" = 1 ]
  check [ ! -e "$work/$name.pcx" ]
}
kernel="$kernels/floatmix/blur.txt"
run window-no-display "$build/floatmix" CONVOLVER_DISPLAY=window -- "$kernel" "$sample" -d window-no-display.pcx
expect_mode_set_failure window-no-display
run window-unreachable "$build/floatmix" CONVOLVER_DISPLAY=window DISPLAY=:97 -- "$kernel" "$sample" -d window-unreachable.pcx
expect_mode_set_failure window-unreachable
run terminal-not-a-tty "$build/floatmix" CONVOLVER_DISPLAY=terminal TERM=xterm -- "$kernel" "$sample" -d terminal-not-a-tty.pcx
expect_mode_set_failure terminal-not-a-tty
run unknown "$build/floatmix" CONVOLVER_DISPLAY=vga -- "$kernel" "$sample" -d unknown.pcx
expect_mode_set_failure unknown

# SDL's dummy driver, named by the user, starts the window module; a copy of
# the program without its modules beside it cannot, and says so.
run dummy "$build/floatmix" CONVOLVER_DISPLAY=window SDL_VIDEODRIVER=dummy -- "$kernel" "$sample" -d dummy.pcx
check [ "$(cat "$work/dummy.status")" = 0 ]
mkdir "$work/alone"
cp "$build/floatmix" "$work/alone/"
run no-module "$work/alone/floatmix" CONVOLVER_DISPLAY=window SDL_VIDEODRIVER=dummy -- "$kernel" "$sample" -d no-module.pcx
expect_mode_set_failure no-module

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
