#!/usr/bin/env bash
# The gray levels of the terminal view in each colour mode, read back from
# tmux: a horizontal ramp from 0 to 255 across the 320 columns, shown by
# floatmix with the identity kernel in a pane of 120 x 40 cells, each cell
# taken as its symbol's ink between foreground and background in the
# palette the terminal type has. The mean absolute error of the column
# levels must stay within each mode's bound: with 16 colours or none the
# grays between the terminal's few are mixtures of them, and the modes of
# more colours are no worse than before. Without colour, reverse video
# serves where the terminal has it.
#
#   terminal_levels.sh BUILD_DIR PANE_PICTURE_TOOL WAITS_FOR_KEY_TOOL [SOURCE_DIR]
set -uo pipefail
build=$(cd "$1" && pwd)
picture_tool=$2
waits_for_key=$3
source_dir=${4:-$(cd "$(dirname "$0")/../.." && pwd)}
work=$(mktemp -d "${TMPDIR:-/tmp}/convolver-levels.$$.XXXXXX")
socket="$work/tmux.socket"
tmux_() { env -u TMUX tmux -S "$socket" "$@"; }
trap '[ -n "${KEEP:-}" ] || { tmux_ kill-server 2>/dev/null || true; rm -rf "$work"; }' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The ramp: column x has gray x * 255 / 319.
python3 -c 'import sys; sys.stdout.buffer.write(b"P5 320 200 255\n" + bytes(x * 255 // 319 for x in range(320)) * 200)' \
  >"$work/ramp.pgm"
"$build/topcx" "$work/ramp.pgm" "$work/ramp.pcx" || { echo "FAIL: no ramp picture" >&2; exit 1; }

# The pane's 40 rows less the 2 kept for text give 38 rows of cells twice as
# tall as wide, and 4:3 makes them 101 columns.
rows=38 columns=101

# name PALETTE BOUND ENV...: one run of each mode.
modes=(
  "truecolor xterm 1.2 TERM=xterm-256color COLORTERM=truecolor"
  "256 xterm 3.5 TERM=xterm-256color"
  "xterm xterm 10 TERM=xterm"
  "linux vga 10 TERM=linux"
  "vt100 xterm 20 TERM=vt100"
  "vt52 xterm 20 TERM=vt52"
)
for mode in "${modes[@]}"; do
  read -r name _ _ environment <<<"$mode"
  cat >"$work/$name.sh" <<EOF
cd "$work"
printf 'ready\n'
env -u DISPLAY -u WAYLAND_DISPLAY -u COLORTERM CONVOLVER_DISPLAY=terminal CONVOLVER_REDRAW_MS=0 $environment \
  "$build/floatmix" "$source_dir/kernels/floatmix/identity.txt" ramp.pcx -d $name.pcx
exec sleep 600
EOF
  tmux_ -f /dev/null new-session -d -s "$name" -x 120 -y 40 "bash --norc --noprofile $(printf %q "$work/$name.sh")"
done

capture() { tmux_ capture-pane -p -e -N -t "$1"; }

for mode in "${modes[@]}"; do
  read -r name palette bound _ <<<"$mode"
  # The result is whole once the run and its module wait for the key and the
  # capture holds still. A capture that only holds still is not enough: the
  # black screen of the mode set holds still too while a slow run reads its
  # picture.
  shell=$(tmux_ display-message -p -t "$name" '#{pane_pid}')
  last=
  for _ in $(seq 100); do
    now=$(capture "$name")
    if "$waits_for_key" "$shell"; then
      [ "$now" = "$last" ] && break
      last=$now
    else
      last=
    fi
    sleep 0.1
  done
  read -r error levels < <(capture "$name" | "$picture_tool" "$palette" ramp 2 $rows $columns)
  echo "$name: mean absolute error $error of 255, $levels distinct cell levels"
  awk -v e="$error" -v b="$bound" 'BEGIN { exit !(e <= b) }' || fail "$name: error $error is more than $bound"
  # Reverse video where the terminal has it: the VT100 has, the VT52 not.
  reverse=$(capture "$name" | grep -cE $'\e''\[([0-9;]*;)?7[;m]')
  case $name:$reverse in
    vt100:0) fail "vt100: no cell in reverse video" ;;
    vt52:0) ;;
    vt52:*) fail "vt52: cells in reverse video, which it does not have" ;;
  esac
  if [ -n "${PICTURES:-}" ]; then
    capture "$name" | "$picture_tool" "$palette" ppm >"$PICTURES/$name.ppm"
  fi
  [ -n "${KEEP:-}" ] || tmux_ send-keys -t "$name" x
done

[ "$failures" = 0 ] && echo "terminal levels: every mode within its bound"
[ "$failures" = 0 ]
