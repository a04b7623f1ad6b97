#!/usr/bin/env bash
# A desktop that stops answering (its X server stopped with SIGSTOP, as a
# frozen desktop or a dead forwarded link gives) holds the window module,
# and signals must still end the run: while the module starts, and during
# the key wait with a sweep under way. SIGTERM ends each run with status
# 128 + 15, with nothing saved and no module left running.
#
#   stalled_desktop.sh BUILD_DIR
set -uo pipefail
build=$(cd "$1" && pwd)
kernel="$(cd "$(dirname "$0")/../../kernels" && pwd)/floatmix/blur.txt"
sample="$build/samples/gray-ramp.pcx"
work=$(mktemp -d "${TMPDIR:-/tmp}/convolver-stalled.$$.XXXXXX")
server=""
program=""
cleanup() {
  [ -n "$program" ] && kill -KILL "$program" 2>/dev/null
  [ -n "$server" ] && { kill -CONT "$server"; kill "$server"; } 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

# Our own X server, so that it can be stopped; it writes its display number.
Xvfb -displayfd 5 -screen 0 1280x1024x24 -nolisten tcp 5>"$work/display" 2>"$work/xvfb.log" &
server=$!
for _ in $(seq 100); do [ -s "$work/display" ] && break; sleep 0.05; done
[ -s "$work/display" ] || { cat "$work/xvfb.log" >&2; echo "FAIL: Xvfb did not start" >&2; exit 1; }
export DISPLAY=":$(head -n 1 "$work/display")"
mkfifo "$work/keys"
exec 3<>"$work/keys"

# start NAME [ENV...]: FLOATMIX in a window, its input open with nothing to
# read; every process it starts carries a mark in its environment.
start() {
  local name=$1
  shift
  (cd "$work" && exec env CONVOLVER_DISPLAY=window CONVOLVER_STALLED_RUN="$$-$name" "$@" "$build/floatmix" "$kernel" \
    "$sample" -d "$name.pcx" <&3 >"$work/$name.out" 2>"$work/$name.err") &
  program=$!
}

# ended_by_sigterm NAME: SIGTERM ends the run within the watchdog's time,
# with 143, nothing saved, no process of the run left.
ended_by_sigterm() {
  local name=$1 status=0
  kill -TERM "$program"
  # Ended once it is gone or a zombie waiting for this shell's wait.
  for _ in $(seq 400); do
    case $(ps -o stat= -p "$program") in "" | Z*) break ;; esac
    sleep 0.05
  done
  kill -KILL "$program" 2>/dev/null
  wait "$program" || status=$?
  program=""
  [ "$status" = 143 ] || fail "$name: ended with $status, not 143 (137: it did not end and was killed)"
  [ ! -e "$work/$name.pcx" ] || fail "$name: a result was saved"
  local left
  left=$(grep -l -s -z -x "CONVOLVER_STALLED_RUN=$$-$name" /proc/[0-9]*/environ)
  [ -z "$left" ] || fail "$name: processes of the run still running: $left"
  [ -z "$(grep -v '^$' "$work/$name.err")" ] || fail "$name: standard error: $(cat "$work/$name.err")"
}

# The server stops before the module can greet it.
kill -STOP "$server"
start at-start
sleep 1
ended_by_sigterm at-start
kill -CONT "$server"

# The server stops while the result sweeps in: the module waits on it in
# the middle of a frame.
start key-wait CONVOLVER_REDRAW_MS=60000
if timeout 20 xdotool search --sync --onlyvisible --name '^FLOATMIX$' >/dev/null; then
  sleep 0.5
  kill -STOP "$server"
  sleep 1
  ended_by_sigterm key-wait
else
  fail "key-wait: no window"
fi
kill -CONT "$server"

[ "$failures" = 0 ] && echo "stalled desktop: 2 runs ended by SIGTERM"
[ "$failures" = 0 ]
