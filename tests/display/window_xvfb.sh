#!/usr/bin/env bash
# Both programs in a real window on a virtual X server (run under xvfb-run):
# screenshots taken while a program waits for its key must show the Screen
# it should show, pixel for pixel (the result, also after a resize, and what
# a failed load leaves), the result sweeping in over the loaded picture, and
# the loaded picture while a mouse button is held; xdotool sends the keys
# and the button; Ctrl-C ends a wait.
#
#   window_xvfb.sh BUILD_DIR COMPARE_TOOL SHOT_DIR
set -euo pipefail
build=$1 compare=$2 shots=$3
convert=/usr/bin/convert
sample="$build/samples/gray-ramp.pcx"
floatmix_kernel="$(dirname "$0")/../../kernels/floatmix/blur.txt"
fixedmix_kernel="$(dirname "$0")/../../kernels/fixedmix/edge.txt"
work=$(mktemp -d "${TMPDIR:-/tmp}/convolver-window.$$.XXXXXX")
program_pid=""
cleanup() {
  [ -n "$program_pid" ] && kill "$program_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
rm -rf "$shots"
mkdir -p "$shots"
fail() { echo "FAIL: $*" >&2; exit 1; }

# Standard input that stays open with nothing to read, so that only the
# window's keys (or what the test writes) end a key wait.
mkfifo "$work/keys"
exec 3<>"$work/keys"

# start NAME PROGRAM ARGS...: runs the program with the default display choice.
# INPUT, if set, is standard input in place of the open FIFO.
start() {
  local name=$1
  shift
  if [ -n "${INPUT:-}" ]; then
    env -u WAYLAND_DISPLAY -u CONVOLVER_DISPLAY "$@" <"$INPUT" >"$work/$name.out" 2>&1 &
  else
    env -u WAYLAND_DISPLAY -u CONVOLVER_DISPLAY "$@" <&3 >"$work/$name.out" 2>&1 &
  fi
  program_pid=$!
}

# finish STATUS: waits for the program, which must end with STATUS.
finish() {
  local status=0
  (sleep 20; kill "$program_pid") >/dev/null 2>&1 &
  local watchdog=$!
  wait "$program_pid" || status=$?
  kill "$watchdog" 2>/dev/null || true
  program_pid=""
  [ "$status" = "$1" ] || fail "ended with status $status, not $1"
}

# find_window TITLE [PURPOSE]: sets $window to the visible window named
# TITLE, or fails saying which window was missing for what.
find_window() {
  window=$(timeout 20 xdotool search --sync --onlyvisible --name "^$1\$" | head -n 1)
  [ -n "$window" ] || fail "no $1 window${2:-}"
}

# shoot_until WINDOW SHOT_NAME WHAT CHECK...: screenshots into $work/shot.ppm
# until CHECK passes on it (the program draws while the test looks).
shoot_until() {
  local window=$1 name=$2 what=$3
  shift 3
  for _ in $(seq 50); do
    xwd -silent -id "$window" | "$convert" xwd:- -depth 8 "ppm:$work/shot.ppm"
    if "$@" 2>"$work/compare.log"; then
      "$convert" "$work/shot.ppm" "$shots/$name.png"
      return 0
    fi
    sleep 0.2
  done
  "$convert" "$work/shot.ppm" "$shots/$name-wrong.png"
  cat "$work/compare.log" >&2
  fail "$name: the window does not show $what"
}

# expect_shown WINDOW EXPECTED.ppm SHOT_NAME: the window shows the Screen.
expect_shown() {
  shoot_until "$1" "$3" "the expected Screen" "$compare" "$work/shot.ppm" "$2"
}

press_key() {
  xdotool windowfocus --sync "$1"
  xdotool key space
}

# FLOATMIX saves after the key: the expected result comes from a headless run.
CONVOLVER_DISPLAY=none "$build/floatmix" "$floatmix_kernel" "$sample" -d "$work/headless.pcx" </dev/null >/dev/null
"$convert" "$work/headless.pcx" -depth 8 "ppm:$work/floatmix-expected.ppm"
start floatmix "$build/floatmix" "$floatmix_kernel" "$sample" -d "$work/floatmix.pcx"
find_window FLOATMIX
[ "$(xwininfo -id "$window" | awk '/Width:/ {w=$2} /Height:/ {h=$2} END {print w "x" h}')" = 960x720 ] ||
  fail "the window is not 960 x 720"
expect_shown "$window" "$work/floatmix-expected.ppm" window-floatmix
# Kept on screen whole, so that the screenshot holds all of it.
xdotool windowmove --sync "$window" 0 0
xdotool windowsize --sync "$window" 1280 480
expect_shown "$window" "$work/floatmix-expected.ppm" window-floatmix-resized
press_key "$window"
finish 0
cmp "$work/floatmix.pcx" "$work/headless.pcx" || fail "floatmix saved another result in a window"

# The loaded picture as the Screen holds it: the palette's 8-bit values
# divided by 4 (and shown times 4 by a PCX reader, as the saves are).
"$convert" "$sample" -fx 'floor(u * 63.75 + 0.0001) * 4 / 255' -depth 8 "ppm:$work/loaded.ppm"

# sweep_under_way ABOVE.ppm BELOW.ppm: the shot shows ABOVE's rows over
# BELOW's, one boundary between them, at least five rows down.
sweep_under_way() {
  "$compare" "$work/shot.ppm" "$1" "$2" 2>"$work/sweep.log"
  local status=$?
  cat "$work/sweep.log" >&2
  [ "$status" = 0 ] && [ "$(sed -n 's/^boundary at row //p' "$work/sweep.log")" -ge 5 ]
}

# A sweep of a minute: the result's rows come down over the loaded
# picture's; one key ends the sweep and answers the key wait after it.
start sweep CONVOLVER_REDRAW_MS=60000 "$build/floatmix" "$floatmix_kernel" "$sample" -d "$work/sweep.pcx"
find_window FLOATMIX " for the sweep"
shoot_until "$window" window-sweep "the result sweeping over the loaded picture" \
  sweep_under_way "$work/floatmix-expected.ppm" "$work/loaded.ppm"
press_key "$window"
finish 0
cmp "$work/sweep.pcx" "$work/headless.pcx" || fail "the sweep's run saved another result"

# The end of the input does not end the sweep: with standard input at its
# end from the start the result still comes down, until a key in the window.
INPUT=/dev/null start sweep-eof CONVOLVER_REDRAW_MS=60000 "$build/floatmix" "$floatmix_kernel" "$sample" \
  -d "$work/sweep-eof.pcx"
find_window FLOATMIX " for the sweep at the end of the input"
shoot_until "$window" window-sweep-at-end-of-input "the sweep going on at the end of the input" \
  sweep_under_way "$work/floatmix-expected.ppm" "$work/loaded.ppm"
press_key "$window"
finish 0
cmp "$work/sweep-eof.pcx" "$work/headless.pcx" || fail "the sweep at the end of the input saved another result"

# While a mouse button is held in the key wait, the window shows the loaded
# picture; released, the result again. Nothing of it reaches the save.
start held "$build/floatmix" "$floatmix_kernel" "$sample" -d "$work/held.pcx"
find_window FLOATMIX " to hold a button in"
expect_shown "$window" "$work/floatmix-expected.ppm" window-before-held
xdotool mousemove --window "$window" 480 360 mousedown 1
expect_shown "$window" "$work/loaded.ppm" window-button-held
xdotool mouseup 1
expect_shown "$window" "$work/floatmix-expected.ppm" window-button-released
press_key "$window"
finish 0
cmp "$work/held.pcx" "$work/headless.pcx" || fail "holding a button changed the saved result"

# FIXEDMIX saves before its key wait: the window must show what it saved.
start fixedmix "$build/fixedmix" "$fixedmix_kernel" "$sample" -d "$work/fixedmix.pcx"
find_window FIXEDMIX
for _ in $(seq 100); do [ -s "$work/fixedmix.pcx" ] && break; sleep 0.1; done
sleep 0.2  # the save is renamed into place once complete
"$convert" "$work/fixedmix.pcx" -depth 8 "ppm:$work/fixedmix-expected.ppm"
expect_shown "$window" "$work/fixedmix-expected.ppm" window-fixedmix
press_key "$window"
finish 0
xdotool search --name '^FIXEDMIX$' >/dev/null && fail "the window stayed open after the run"

# Ctrl-C (SIGINT) during the key wait stays ours, not SDL's quit event: the
# run ends with 128 + 2, nothing saved, the window closed.
start interrupted "$build/floatmix" "$floatmix_kernel" "$sample" -d "$work/interrupted.pcx"
find_window FLOATMIX " to interrupt"
expect_shown "$window" "$work/floatmix-expected.ppm" window-before-interrupt
kill -INT "$program_pid"
finish 130
[ ! -e "$work/interrupted.pcx" ] || fail "the interrupted run saved a result"
xdotool search --name '^FLOATMIX$' >/dev/null && fail "the window stayed open after Ctrl-C"

# A picture whose palette loads but whose pixels do not: the key wait after
# the failure shows every pixel in colour 0 of that palette. A key typed on
# the terminal answers that wait, one in the window the last.
"$build/tests/make_pcx_fixture" "$work/broken.pcx" --halves 10 20 --colour 0 200 100 40 --manufacturer 0
"$convert" -size 320x200 'xc:rgb(200,100,40)' -depth 8 "ppm:$work/colour0.ppm"
for program in floatmix fixedmix; do
  title=${program^^}
  start "broken-$program" "$build/$program" "$(dirname "$0")/../../kernels/$program/blur.txt" "$work/broken.pcx"
  find_window "$title" " for the broken picture"
  expect_shown "$window" "$work/colour0.ppm" "window-load-failure-$program"
  printf x >&3
  sleep 0.5
  press_key "$window"
  finish 1
  grep -q "Could Not Display the PCX Picture -5" "$work/broken-$program.out" || fail "$program: no load failure message"
done

echo "window: 8 runs shown as expected; screenshots in $shots"
