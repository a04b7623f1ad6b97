#!/usr/bin/env bash
# The display choice where no picture can be shown: the default falls back to
# the off-screen display and behaves byte for byte as CONVOLVER_DISPLAY=none,
# without starting any display module or loading any library, and silent on
# standard error; a backend asked for by name that cannot start fails the mode
# set with its message, and standard error says why in one line.
#
#   headless_selection.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
kernels="$(cd "$(dirname "$0")/../../kernels" && pwd)"
sample="$build/samples/gray-ramp.pcx"
work=$(mktemp -d "${TMPDIR:-/tmp}/convolver-headless.$$.XXXXXX")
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
# reason_is NAME PREFIX [SUFFIX]: standard error is one line, PREFIX...SUFFIX.
reason_is() {
  local line
  line=$(cat "$work/$1.err")
  [ "$(wc -l <"$work/$1.err")" = 1 ] && [[ $line == "$2"*"${3:-}" ]] || {
    echo "standard error of $1: $line" >&2
    return 1
  }
}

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
  # A desktop is named but SDL cannot reach it: one line says so.
  check reason_is "$program-auto" "$program: the picture is shown nowhere: cannot open a window: SDL cannot start \
its x11 video: "
  check [ "$(cat "$work/$program-none.status")" = 0 ]
  # The trace names every program started and every file opened: the
  # program itself, and no display module or display library.
  check [ "$(grep -c 'execve(' "$work/$program-unset.trace")" = 1 ]
  check grep -q "execve(\"$exe\"" "$work/$program-unset.trace"
  check not_in 'libSDL2\|libchafa\|libX11\|libwayland' "$work/$program-unset.trace"
  # Nothing to show it on: a clean run, with nothing on standard error.
  run "$program-nowhere" "$exe" CONVOLVER_DISPLAY=auto TERM=xterm -- "$kernel" "$sample" -d "$program-nowhere.pcx"
  check same_run "$program-none" "$program-nowhere"
  check [ ! -s "$work/$program-none.err" ]
  check [ ! -s "$work/$program-nowhere.err" ]
  # Usage and a missing file never reach the display.
  run "$program-usage-none" "$exe" CONVOLVER_DISPLAY=none --
  run "$program-usage-unset" "$exe" --
  check same_run "$program-usage-none" "$program-usage-unset"
done

# Asked for by name and unable to start: the mode-set message, status 1,
# nothing written to the destination, and the reason on standard error.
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
check reason_is window-no-display \
  "floatmix: cannot open a window: there is no desktop: neither DISPLAY nor WAYLAND_DISPLAY is set"
run window-unreachable "$build/floatmix" CONVOLVER_DISPLAY=window DISPLAY=:97 -- "$kernel" "$sample" -d window-unreachable.pcx
expect_mode_set_failure window-unreachable
check reason_is window-unreachable "floatmix: cannot open a window: SDL cannot start its x11 video: "
# A Wayland desktop named relative to a runtime folder that is not set: our
# line alone, not libwayland's own.
run wayland-no-runtime "$build/floatmix" CONVOLVER_DISPLAY=window WAYLAND_DISPLAY=wayland-97 XDG_RUNTIME_DIR= -- \
  "$kernel" "$sample" -d wayland-no-runtime.pcx
expect_mode_set_failure wayland-no-runtime
check reason_is wayland-no-runtime \
  "floatmix: cannot open a window: WAYLAND_DISPLAY=wayland-97 names a desktop in XDG_RUNTIME_DIR, which is not set"
mkdir -m 700 "$work/runtime"
run wayland-unreachable "$build/floatmix" CONVOLVER_DISPLAY=window WAYLAND_DISPLAY=wayland-97 \
  XDG_RUNTIME_DIR="$work/runtime" -- "$kernel" "$sample" -d wayland-unreachable.pcx
expect_mode_set_failure wayland-unreachable
check reason_is wayland-unreachable "floatmix: cannot open a window: SDL cannot start its wayland video: "
run terminal-not-a-tty "$build/floatmix" CONVOLVER_DISPLAY=terminal TERM=xterm -- "$kernel" "$sample" -d terminal-not-a-tty.pcx
expect_mode_set_failure terminal-not-a-tty
check reason_is terminal-not-a-tty "floatmix: cannot show the picture in the terminal: standard output is not a terminal"
run unknown "$build/fixedmix" CONVOLVER_DISPLAY=vga -- "$kernels/fixedmix/blur.txt" "$sample" -d unknown.pcx
expect_mode_set_failure unknown
check reason_is unknown "fixedmix: CONVOLVER_DISPLAY=vga is not a display (use auto, window, terminal or none)"

# SDL's dummy driver, named by the user, starts the window module: a clean
# run, silent on standard error unless a setting is not understood.
run dummy "$build/floatmix" CONVOLVER_DISPLAY=window SDL_VIDEODRIVER=dummy -- "$kernel" "$sample" -d dummy.pcx
check [ "$(cat "$work/dummy.status")" = 0 ]
check [ ! -s "$work/dummy.err" ]
run dummy-redraw "$build/floatmix" CONVOLVER_DISPLAY=window SDL_VIDEODRIVER=dummy CONVOLVER_REDRAW_MS=soon -- \
  "$kernel" "$sample" -d dummy-redraw.pcx
check same_run dummy dummy-redraw
check reason_is dummy-redraw \
  "floatmix: CONVOLVER_REDRAW_MS=soon is not a number of milliseconds from 0 to 3600000; the redraw takes 700 ms"

# installed_copy NAME: a copy of FLOATMIX in the installed layout under
# $work/NAME, with its module folder, which it prints.
installed_copy() {
  mkdir -p "$work/$1/bin" "$work/$1/libexec/convolver"
  cp "$build/floatmix" "$work/$1/bin/"
  echo "$work/$1/libexec/convolver"
}

# A copy of the program without its modules cannot show a window, and says
# where it looked and what to install; asked for nothing in particular on a
# desktop, it shows nothing and says the same.
installed_copy alone >/dev/null
run no-module "$work/alone/bin/floatmix" CONVOLVER_DISPLAY=window SDL_VIDEODRIVER=dummy -- "$kernel" "$sample" \
  -d no-module.pcx
expect_mode_set_failure no-module
check reason_is no-module "floatmix: cannot open a window: convolver-window is not in $work/alone/libexec/convolver/ \
(install the package convolver-window)"
run no-module-auto "$work/alone/bin/floatmix" DISPLAY=:97 -- "$kernel" "$sample" -d no-module-auto.pcx
check [ "$(cat "$work/no-module-auto.status")" = 0 ]
check reason_is no-module-auto "floatmix: the picture is shown nowhere: cannot open a window: convolver-window is \
not in $work/alone/libexec/convolver/ (install the package convolver-window)"
# A module that is there but cannot run: not a program, and a program whose
# library is missing, where the loader's own words say which.
modules=$(installed_copy broken)
printf 'not a program\n' >"$modules/convolver-window"
chmod 755 "$modules/convolver-window"
run broken-module "$work/broken/bin/floatmix" CONVOLVER_DISPLAY=window -- "$kernel" "$sample" -d broken-module.pcx
expect_mode_set_failure broken-module
check reason_is broken-module "floatmix: cannot open a window: cannot start $modules/convolver-window: \
Exec format error (reinstall the package convolver-window)"
modules=$(installed_copy unlinked)
echo 'int gone(void) { return 0; }' >"$work/gone.c"
echo 'int gone(void); int main(void) { return gone(); }' >"$work/module.c"
cc -shared -fPIC -o "$work/libconvolver-gone.so" "$work/gone.c"
cc -o "$modules/convolver-window" "$work/module.c" -L"$work" -lconvolver-gone
rm "$work/libconvolver-gone.so"
run unlinked-module "$work/unlinked/bin/floatmix" CONVOLVER_DISPLAY=window -- "$kernel" "$sample" -d unlinked-module.pcx
expect_mode_set_failure unlinked-module
check reason_is unlinked-module "floatmix: cannot open a window: cannot start $modules/convolver-window: \
libconvolver-gone.so: cannot open shared object file: No such file or directory (reinstall the package convolver-window)"

# A module of another version answers in words this program does not know:
# refused, never read further.
modules=$(installed_copy other-version)
cat >"$modules/convolver-window" <<'MODULE'
#!/usr/bin/python3
import socket, struct
socket.socket(fileno=3).send(struct.pack("=IBBi", 999, 1, 0, 30))
MODULE
chmod 755 "$modules/convolver-window"
run other-version "$work/other-version/bin/floatmix" CONVOLVER_DISPLAY=window -- "$kernel" "$sample" -d other-version.pcx
expect_mode_set_failure other-version
check reason_is other-version "floatmix: cannot open a window: convolver-window is from another version of convolver \
(reinstall the package convolver-window)"

# A module that shrinks the shared screen under the program: the memory is
# sealed at its size, so the shrinking fails and the run ends as a clean one
# (not by SIGBUS at the next picture it shows).
modules=$(installed_copy sealed)
cat >"$modules/convolver-window" <<'MODULE'
#!/usr/bin/python3
import os, socket, struct
try:
    os.ftruncate(4, 0)
    outcome = "shrunk"
except OSError:
    outcome = "refused"
with open(os.environ["STAND_IN_OUTCOME"], "w") as file:
    file.write(outcome)
module = socket.socket(fileno=3)
module.send(struct.pack("=IBBHi", 2, 1, 0, 0, 30))
while module.recv(8192):
    module.send(b"\0")
MODULE
chmod 755 "$modules/convolver-window"
run sealed "$work/sealed/bin/floatmix" CONVOLVER_DISPLAY=window STAND_IN_OUTCOME="$work/sealed.outcome" -- \
  "$kernel" "$sample" -d sealed.pcx
check [ "$(cat "$work/sealed.status")" = 0 ]
check [ "$(cat "$work/sealed.outcome")" = refused ]
run sealed-none "$build/floatmix" CONVOLVER_DISPLAY=none -- "$kernel" "$sample" -d sealed-none.pcx
check same_run sealed-none sealed
check same_file sealed-none.pcx sealed.pcx

# Planted modules: a copy of the program in a sticky folder that everyone
# may write to (as /tmp) never runs the modules another user put beside it,
# nor those put in the module folder of its layout there, for either
# display. As root the other user is a real one; otherwise the planted
# folders are writable by everyone, as a careless shared folder's are.
chmod 711 "$work"
mkdir -m 1777 "$work/shared"
cp "$build/floatmix" "$work/shared/"
plant() {
  if [ "$(id -u)" = 0 ]; then setpriv --reuid=65534 --regid=65534 --clear-groups "$@"; else "$@"; fi
}
plant sh -c '
  umask 000
  shared=$1
  mkdir -p "$shared/libexec/convolver"
  for display in window terminal; do
    for module in "$shared/convolver-$display" "$shared/libexec/convolver/convolver-$display"; do
      printf "#!/bin/sh\ntouch \"%s.ran\"\n" "$module" >"$module"
      chmod 755 "$module"
    done
  done' plant "$work/shared"
mkdir -m 755 "$work/shared/bin"
cp "$build/floatmix" "$work/shared/bin/"
if [ "$(id -u)" = 0 ]; then
  untrusted="$work/shared/libexec belongs to user 65534, neither root nor the user running it"
else
  untrusted="$work/shared/libexec is writable by others"
fi
for display in window terminal; do
  case $display in
    window) says="cannot open a window" ;;
    terminal) says="cannot show the picture in the terminal" ;;
  esac
  run "planted-beside-$display" "$work/shared/floatmix" CONVOLVER_DISPLAY=$display SDL_VIDEODRIVER=dummy TERM=xterm -- \
    "$kernel" "$sample" -d "planted-beside-$display.pcx"
  expect_mode_set_failure "planted-beside-$display"
  check reason_is "planted-beside-$display" "floatmix: $says: convolver-$display is not in $work/libexec/convolver/ \
(install the package convolver-$display)"
  run "planted-layout-$display" "$work/shared/bin/floatmix" CONVOLVER_DISPLAY=$display SDL_VIDEODRIVER=dummy \
    TERM=xterm -- "$kernel" "$sample" -d "planted-layout-$display.pcx"
  expect_mode_set_failure "planted-layout-$display"
  check reason_is "planted-layout-$display" "floatmix: $says: will not run \
$work/shared/libexec/convolver/convolver-$display: $untrusted"
done
check [ -z "$(find "$work/shared" -name '*.ran')" ]

echo "$passes passed, $failures failed"
[ "$failures" = 0 ]
