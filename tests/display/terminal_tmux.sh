#!/usr/bin/env bash
# The terminal view in a real terminal: both programs run in tmux panes. While
# a program waits for its key the pane must show the picture inline, 4:3, with
# the colours the Screen should show, and the console's messages readable
# under it; the wait must hold until a key (or Ctrl-C) comes; afterwards the
# picture stays in the scrollback, and the terminal has its modes, cursor and
# colours back. A window asked for where there is none leaves it untouched
# but for the reason on standard error, and on a dumb terminal the default
# shows nothing, and without the terminal module standard error says what
# to install. After the sweep a held mouse button shows the loaded
# picture, an overlong button report is a key, and each colour mode uses only
# its own colour codes.
#
#   terminal_tmux.sh BUILD_DIR PANE_CELLS_TOOL WAITS_FOR_KEY_TOOL
set -uo pipefail
build=$(cd "$1" && pwd)
cells=$2
waits_for_key=$3
work=$(mktemp -d "${TMPDIR:-/tmp}/convolver-terminal.$$.XXXXXX")
socket="$work/tmux.socket"
tmux_() { env -u TMUX tmux -S "$socket" "$@"; }
trap '[ -n "${KEEP:-}" ] || { tmux_ kill-server 2>/dev/null || true; rm -rf "$work"; }' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# The fixture: the left half index 10, the right half index 20; the kernels
# double every pixel, so the result shows indices 20 and 40. Entry 0 is
# what a failed load leaves on the Screen.
fixture() {
  local file=$1
  shift
  "$build/tests/make_pcx_fixture" "$file" --halves 10 20 --black \
    --colour 10 200 40 40 --colour 20 40 200 40 --colour 40 40 40 200 "$@"
}
fixture "$work/halves.pcx"
# A header the loader rejects after it has read the palette.
fixture "$work/broken.pcx" --colour 0 200 100 40 --manufacturer 0
printf '0 0 0\n0 2 0\n0 0 0\n' >"$work/fixed.txt"
printf '0 0 0\n0 2.0 0\n0 0 0\n' >"$work/float.txt"
# Each file component c is shown as c | c >> 6 (its 6 bits widened as VGA does).
left=28cb28 right=2828cb colour0=cb6528
# The loaded picture, before the pass doubled it.
loaded_left=cb2828 loaded_right=28cb28

# start NAME [ENV...] -- PROGRAM ARGS: runs in its own 80 x 30 pane, from
# $work, between a line "ready" and the status; the terminal settings are
# recorded before and after. The picture is in 24-bit colour and comes at
# once, unless ENV says otherwise.
start() {
  local name=$1
  shift
  local environment=()
  while [ "$1" != -- ]; do environment+=("$1"); shift; done
  shift
  cat >"$work/$name.sh" <<EOF
cd "$work"
stty -g >$name.stty-before
printf 'ready\n'
env -u DISPLAY -u WAYLAND_DISPLAY -u CONVOLVER_DISPLAY COLORTERM=truecolor CONVOLVER_REDRAW_MS=0 $(printf '%q ' "${environment[@]}" "$@")
echo "status=\$?"
stty -g >$name.stty-after
printf 'after\n'
touch $name.done
exec sleep 600
EOF
  tmux_ -f /dev/null new-session -d -s "$name" -x 80 -y 30 "bash --norc --noprofile $(printf %q "$work/$name.sh")"
}

pane() { tmux_ capture-pane -p -t "$1" -S - -E -; }
pane_cells() { tmux_ capture-pane -p -e -t "$1" -S - -E - | "$cells"; }
pane_flag() { tmux_ display-message -p -t "$1" "#{$2}"; }

# waits until the pane NAME shows TEXT.
wait_for_text() {
  for _ in $(seq 100); do
    pane "$1" | grep -qF -- "$2" && return 0
    sleep 0.05
  done
  fail "$1: '$2' never appeared"
  pane "$1" >&2
  return 1
}

# waits until the run in NAME's pane and its module wait for the key.
wait_for_key() {
  for _ in $(seq 200); do
    "$waits_for_key" "$(pane_flag "$1" pane_pid)" && return 0
    sleep 0.05
  done
  fail "$1: the run never waited for its key"
  return 1
}

wait_done() {
  for _ in $(seq 100); do
    [ -e "$work/$1.done" ] && return 0
    sleep 0.05
  done
  fail "$1: the run did not end"
  return 1
}

# The picture's rows: those with cells in colour.
coloured_cell='(^| )(-|[0-9a-f]{6})( |$)'
picture_rows() { pane_cells "$1" | grep -E "$coloured_cell" || true; }

# Whether the picture's rows in NAME's pane, apart from the edges where the
# pass leaves a black border, each show the colour LEFT, at most two mixed
# cells, and the colour RIGHT, half and half.
halves_shown() {
  # -N keeps the spaces at the rows' ends, which the loaded picture has in its
  # colour; the default cells after the picture go.
  tmux_ capture-pane -p -e -N -t "$1" -S - -E - | "$cells" | grep -E "$coloured_cell" | sed 's/\( \.\)*$//; 1d; $d' |
    awk -v l="$2" -v r="$3" '
    {
      a = 0; m = 0; b = 0
      for (i = 2; i < NF; ++i) {
        if ($i == l && m == 0 && b == 0) ++a
        else if ($i == r) ++b
        else if (b == 0 && m < 2) ++m
        else { bad = 1 }
      }
      if (a - b > 2 || b - a > 2) bad = 1
    }
    END { exit bad || NR < 20 }'
}

# The picture of NAME shows the doubled halves, inline right under "ready",
# 28 rows (the pane's height less the lines kept for text) with the 4:3 shape.
expect_result_picture() {
  local name=$1
  local rows
  rows=$(picture_rows "$name")
  [ "$(wc -l <<<"$rows")" = 28 ] || fail "$name: the picture does not have 28 rows"
  [ "$(pane "$name" | grep -n -x ready | cut -d: -f1)" = 1 ] &&
    [ "$(pane_cells "$name" | grep -n -m 1 -E "$coloured_cell" | cut -d: -f1)" = 2 ] ||
    fail "$name: the picture does not start right under the line before the run"
  # The cells across: 28 rows of cells twice as tall as wide give 4:3 at 74 or 75.
  local columns
  columns=$(head -n 1 <<<"$rows" | wc -w)
  [ "$columns" -ge 74 ] && [ "$columns" -le 75 ] || fail "$name: $columns columns for 28 rows is not 4:3"
  halves_shown "$name" "$left" "$right" || fail "$name: the picture does not show the result"
}

# waits until NAME shows the halves in colours LEFT and RIGHT.
wait_for_halves() {
  for _ in $(seq 60); do
    halves_shown "$@" && return 0
    sleep 0.05
  done
  return 1
}

# The kinds of colour code ("direct", "256", "16") the cells of NAME's pane use.
colour_kinds() {
  tmux_ capture-pane -p -e -t "$1" -S - -E - | grep -oE $'\e''\[[0-9;:]*m' | tr -d $'\e[m' | awk -F';' '
    {
      for (i = 1; i <= NF; ++i) {
        c = $i + 0
        if (c == 38 || c == 48) {
          if ($(i + 1) == 2) { print "direct"; i += 4 } else { print "256"; i += 2 }
        } else if ((c >= 30 && c <= 37) || (c >= 40 && c <= 47) || (c >= 90 && c <= 97) || (c >= 100 && c <= 107)) {
          print "16"
        }
      }
    }' | sort -u | tr '\n' ' '
}

# The terminal as it was: settings, cursor shown, no modes left on, and the
# line written after the run in the default colours.
expect_restored() {
  local name=$1
  wait_for_text "$name" after || return 0
  cmp -s "$work/$name.stty-before" "$work/$name.stty-after" || fail "$name: the terminal settings changed"
  [ "$(pane_flag "$name" cursor_flag)" = 1 ] || fail "$name: the cursor is hidden"
  local flag
  for flag in insert_flag keypad_cursor_flag keypad_flag mouse_standard_flag mouse_any_flag mouse_sgr_flag \
    alternate_on origin_flag; do
    [ "$(pane_flag "$name" $flag)" = 0 ] || fail "$name: $flag left on"
  done
  [ "$(pane_flag "$name" wrap_flag)" = 1 ] || fail "$name: line wrapping left off"
  [ "$(pane_cells "$name" | grep -x '\. \. \. \. \.' | wc -l)" -ge 1 ] ||
    fail "$name: the text after the run is not in the default colours"
}

# A key answers only the wait: until then the run stays where it is.
expect_waiting() {
  sleep 0.3
  [ ! -e "$work/$1.done" ] || fail "$1: the run did not wait for a key"
  [ -z "$(picture_rows "$1")" ] || [ "$(pane_flag "$1" cursor_flag)" = 0 ] || fail "$1: the cursor shows over the picture"
}

start fixedmix -- "$build/fixedmix" fixed.txt halves.pcx -d missing/out.pcx
start floatmix -- "$build/floatmix" float.txt halves.pcx -d float.pcx
start interrupted CONVOLVER_DISPLAY=terminal -- "$build/floatmix" float.txt broken.pcx
start dumb TERM=dumb -- "$build/fixedmix" fixed.txt halves.pcx -d dumb.pcx
start no-window CONVOLVER_DISPLAY=window -- "$build/floatmix" float.txt halves.pcx -d no-window.pcx
start mouse CONVOLVER_REDRAW_MS=300 -- "$build/floatmix" float.txt halves.pcx -d mouse.pcx
start mouse-long -- "$build/floatmix" float.txt halves.pcx
# A copy of the program without the terminal module beside it: asked for the
# terminal, it fails the mode set; by default it shows nothing and says why,
# with its standard error in a file, so that the pane holds standard output
# alone.
mkdir -p "$work/alone/bin"
cp "$build/floatmix" "$work/alone/bin/"
start no-module CONVOLVER_DISPLAY=terminal -- "$work/alone/bin/floatmix" float.txt halves.pcx -d no-module.pcx
start no-module-auto -- sh -c 'exec "$0" "$@" 2>no-module-auto.err' "$work/alone/bin/floatmix" float.txt halves.pcx \
  -d no-module-auto.pcx
# The terminal view's module killed during the key wait (as the OOM killer
# would): the program puts the terminal back itself and goes on headless.
start killed CONVOLVER_REDRAW_MS=0 -- "$build/floatmix" float.txt halves.pcx -d killed.pcx
# The colours from the environment, and the setting over them, on the
# sample picture, whose light and dark show in symbols without colour too.
sample="$build/samples/gray-ramp.pcx"
start colours-direct TERM=xterm-256color -- "$build/fixedmix" fixed.txt "$sample"
start colours-256 TERM=xterm-256color COLORTERM= -- "$build/fixedmix" fixed.txt "$sample"
start colours-16 TERM=xterm COLORTERM= -- "$build/fixedmix" fixed.txt "$sample"
start colours-none TERM=vt220 COLORTERM= -- "$build/fixedmix" fixed.txt "$sample"
start colours-setting TERM=xterm-256color CONVOLVER_TERMINAL_COLORS=16 -- "$build/fixedmix" fixed.txt "$sample"
start colours-unknown TERM=linux COLORTERM= CONVOLVER_TERMINAL_COLORS=millions -- "$build/fixedmix" fixed.txt "$sample"

# FIXEDMIX saves first: the failed save's message comes under the result,
# in plain text, and the run still waits for its key.
if wait_for_text fixedmix "Could Not Save the PCX Picture missing/out.pcx"; then
  expect_waiting fixedmix
  wait_for_key fixedmix && expect_result_picture fixedmix
  message_row=$(pane fixedmix | grep -n -x 'Could Not Save the PCX Picture missing/out.pcx' | cut -d: -f1)
  [ "$message_row" = 30 ] || fail "fixedmix: the message is not on the line under the picture"
  [ "$(pane_cells fixedmix | sed -n 30p | tr -d ' .')" = "" ] || fail "fixedmix: the message is not in plain colours"
  tmux_ send-keys -t fixedmix x
  wait_done fixedmix && expect_restored fixedmix
  pane fixedmix | grep -qx 'status=1' || fail "fixedmix: the failed save did not end with status 1"
  # The result stays in the scrollback, the closing screen under it.
  [ "$(picture_rows fixedmix | wc -l)" = 28 ] || fail "fixedmix: the result did not stay in the scrollback"
  pane fixedmix | sed -n '31,$p' | grep -qF "Discover The Quiet Harbor BBS Today!" ||
    fail "fixedmix: no closing screen under the picture"
fi

# FLOATMIX waits before it saves, with no message.
if wait_for_key floatmix && [ -n "$(picture_rows floatmix)" ]; then
  expect_waiting floatmix
  expect_result_picture floatmix
  tmux_ send-keys -t floatmix Enter
  wait_done floatmix && expect_restored floatmix
  pane floatmix | grep -qx 'status=0' || fail "floatmix: the run did not end with status 0"
  (cd "$work" && CONVOLVER_DISPLAY=none "$build/floatmix" float.txt halves.pcx -d headless.pcx </dev/null >/dev/null)
  cmp -s "$work/float.pcx" "$work/headless.pcx" || fail "floatmix: saved another result in the terminal"
else
  fail "floatmix: no picture drawn"
fi

# A failed load leaves every pixel in colour 0 of the loaded palette; Ctrl-C
# during the key wait ends the run with 128 + SIGINT and restores everything.
if wait_for_text interrupted "Could Not Display the PCX Picture"; then
  expect_waiting interrupted
  others=$(picture_rows interrupted | tr ' ' '\n' | grep -v -x "$colour0" | sort -u | tr '\n' ' ')
  [ -z "$others" ] || fail "interrupted: cells other than colour 0: $others"
  [ "$(picture_rows interrupted | wc -l)" = 28 ] || fail "interrupted: the picture does not have 28 rows"
  tmux_ send-keys -t interrupted C-c
  wait_done interrupted && expect_restored interrupted
  pane interrupted | grep -qx 'status=130' || fail "interrupted: Ctrl-C did not end with status 130"
fi

# No window to open: the reason on standard error, the message, status 1,
# and not one escape sequence.
if wait_done no-window; then
  expected=$'ready\nfloatmix: cannot open a window: there is no desktop: neither DISPLAY nor WAYLAND_DISPLAY is set'
  expected+=$'\nCould Not Set Medium Resolution 256 Color Video Mode\nstatus=1\nafter'
  # -J joins the reason's line, wrapped at the pane's width.
  [ "$(tmux_ capture-pane -p -J -t no-window | sed '/^$/d')" = "$expected" ] ||
    fail "no-window: the pane shows more than the reason and the message"
  [ "$(tmux_ capture-pane -p -J -e -t no-window | sed '/^$/d')" = "$expected" ] || fail "no-window: attributes changed"
  expect_restored no-window
  [ ! -e "$work/no-window.pcx" ] || fail "no-window: a result was saved"
fi

# Without the terminal module: where it was looked for, and what to install.
missing_module="cannot show the picture in the terminal: convolver-terminal is not in $work/alone/libexec/convolver/ \
(install the package convolver-terminal)"
if wait_done no-module; then
  shown=$(tmux_ capture-pane -p -J -e -t no-module | sed '/^$/d')
  [[ $shown == "ready"$'\n'"floatmix: $missing_module"$'\n'"Could Not Set Medium Resolution 256 Color Video Mode"$'\n'"\
status=1"$'\n'"after" ]] || fail "no-module: the pane shows more than the reason and the message: $shown"
  expect_restored no-module
  [ ! -e "$work/no-module.pcx" ] || fail "no-module: a result was saved"
fi
if wait_for_text no-module-auto ready; then
  expect_waiting no-module-auto
  for _ in $(seq 100); do
    [ -s "$work/no-module-auto.err" ] && break
    sleep 0.05
  done
  [[ $(cat "$work/no-module-auto.err") == "floatmix: the picture is shown nowhere: $missing_module" ]] ||
    fail "no-module-auto: standard error is not the one line saying why: $(cat "$work/no-module-auto.err")"
  tmux_ send-keys -t no-module-auto x
  wait_done no-module-auto && expect_restored no-module-auto
  pane no-module-auto | grep -qx 'status=0' || fail "no-module-auto: the run did not end with status 0"
  [ -z "$(picture_rows no-module-auto)" ] || fail "no-module-auto: a picture was drawn"
  # Standard output is the headless run's, byte for byte, as the pane shows it.
  (cd "$work" && CONVOLVER_DISPLAY=none "$build/floatmix" float.txt halves.pcx -d headless-auto.pcx </dev/null \
    >headless-auto.out)
  [ "$(pane no-module-auto | sed -n '/^ready$/,/^status=/p' | sed '1d;$d')" = "$(sed 's/ *$//' \
    "$work/headless-auto.out")" ] || fail "no-module-auto: standard output is not that of a headless run"
  cmp -s "$work/no-module-auto.pcx" "$work/headless-auto.pcx" || fail "no-module-auto: saved another result"
fi

# children PID: the processes PID started.
children() { ps -o pid= --ppid "$1" | tr -d ' '; }
if wait_for_text killed ready && wait_for_halves killed "$left" "$right"; then
  [ "$(pane_flag killed mouse_sgr_flag)" = 1 ] || fail "killed: the terminal is not asked to report buttons"
  program=$(children "$(pane_flag killed pane_pid)")
  module=$(children "$program")
  if [ -n "$module" ] && kill -KILL "$module"; then
    ended="floatmix: the display ended: convolver-terminal was ended by signal 9 (Killed); the run goes on without it"
    for _ in $(seq 100); do
      tmux_ capture-pane -p -J -t killed | grep -qxF "$ended" && break
      sleep 0.05
    done
    tmux_ capture-pane -p -J -t killed | grep -qxF "$ended" || fail "killed: no line saying the display ended"
    sleep 0.3
    [ ! -e "$work/killed.done" ] || fail "killed: the run did not wait for its key"
    for flag in mouse_standard_flag mouse_sgr_flag; do
      [ "$(pane_flag killed $flag)" = 0 ] || fail "killed: $flag left on after the module ended"
    done
    [ "$(pane_flag killed cursor_flag)" = 1 ] || fail "killed: the cursor stays hidden after the module ended"
    tmux_ send-keys -t killed x
    wait_done killed && expect_restored killed
    pane killed | grep -qx 'status=0' || fail "killed: the run did not end with status 0"
    pane killed | grep -qF "Discover The Quiet Harbor BBS Today!" || fail "killed: no closing screen"
    cmp -s "$work/killed.pcx" "$work/headless.pcx" || fail "killed: saved another result"
  else
    fail "killed: no module process to kill"
  fi
else
  fail "killed: no result shown"
fi

# A terminal that can only print text: the default shows the picture nowhere.
if wait_for_text dumb ready; then
  expect_waiting dumb
  tmux_ send-keys -t dumb x
  wait_done dumb && expect_restored dumb
  pane dumb | grep -qx 'status=0' || fail "dumb: the run did not end with status 0"
  [ -z "$(picture_rows dumb)" ] || fail "dumb: a picture was drawn on a dumb terminal"
  (cd "$work" && CONVOLVER_DISPLAY=none "$build/fixedmix" fixed.txt halves.pcx -d headless-fixed.pcx </dev/null >/dev/null)
  cmp -s "$work/dumb.pcx" "$work/headless-fixed.pcx" || fail "dumb: saved another result"
fi

# After the sweep, holding a mouse button shows the loaded picture; the
# report of a press or a release is no key, while a lone ESC is one.
if wait_for_text mouse ready && wait_for_halves mouse "$left" "$right"; then
  [ "$(pane_flag mouse mouse_standard_flag)$(pane_flag mouse mouse_sgr_flag)" = 11 ] ||
    fail "mouse: the terminal is not asked to report buttons during the wait"
  tmux_ send-keys -t mouse -l $'\e[<0;10;5M'
  wait_for_halves mouse "$loaded_left" "$loaded_right" || fail "mouse: a held button does not show the loaded picture"
  tmux_ send-keys -t mouse -l $'\e[<0;10;5m'
  wait_for_halves mouse "$left" "$right" || fail "mouse: a released button does not show the result again"
  tmux_ send-keys -t mouse -l $'\e[<65;10;5M'  # the wheel holds nothing
  sleep 0.3
  [ ! -e "$work/mouse.done" ] || fail "mouse: a button report ended the wait"
  halves_shown mouse "$left" "$right" || fail "mouse: the wheel changed the picture"
  tmux_ send-keys -t mouse Escape
  wait_done mouse && expect_restored mouse
  pane mouse | grep -qx 'status=0' || fail "mouse: the run did not end with status 0"
  cmp -s "$work/mouse.pcx" "$work/headless.pcx" || fail "mouse: holding a button changed what was saved"
else
  fail "mouse: no result shown after the sweep"
fi

# A report too long to be one, never ended by M or m, answers the wait as
# keys do.
if wait_for_text mouse-long ready && wait_for_halves mouse-long "$left" "$right"; then
  tmux_ send-keys -t mouse-long -l $'\e[<'"$(printf '1%.0s' $(seq 24));"
  wait_done mouse-long && expect_restored mouse-long
  pane mouse-long | grep -qx 'status=0' || fail "mouse-long: the run did not end with status 0"
else
  fail "mouse-long: no result shown"
fi

# Each colour mode: the picture's cells use that mode's colour codes only.
for mode in direct:direct 256:256 16:16 none: setting:16 unknown:16; do
  name=colours-${mode%%:*} expected=${mode#*:}
  if wait_for_text "$name" ready; then
    for _ in $(seq 40); do
      [ "$(pane "$name" | LC_ALL=C grep -c $'[\x80-\xff]')" -ge 20 ] && break
      sleep 0.05
    done
    [ "$(pane "$name" | LC_ALL=C grep -c $'[\x80-\xff]')" -ge 20 ] || fail "$name: no picture drawn"
    kinds=$(colour_kinds "$name")
    [ "$kinds" = "${expected:+$expected }" ] || fail "$name: colour codes of kinds '$kinds', not only '$expected'"
    tmux_ send-keys -t "$name" x
    wait_done "$name" && expect_restored "$name"
  fi
done
tmux_ capture-pane -p -J -t colours-unknown -S - | grep -qxF "fixedmix: CONVOLVER_TERMINAL_COLORS=millions is not \
truecolor, 256, 16 or none; the colours are guessed from TERM and COLORTERM" ||
  fail "colours-unknown: no line saying the setting was not understood"

[ "$failures" = 0 ] && echo "terminal: 16 runs in tmux drew, waited and restored"
[ "$failures" = 0 ]
