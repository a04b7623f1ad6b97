#!/usr/bin/env bash
# The programs link no display library (they are static, but for the
# instrumented builds): SDL, X11, Wayland, glib and libchafa come in only
# with the display modules, executables which must each link theirs.
#
#   no_display_libraries.sh PROGRAM... -- MODULE...
set -uo pipefail
display_libraries='libSDL2|libX11|libxcb|libwayland|libglib|libgobject|libchafa'
failures=0
while [ "$1" != -- ]; do
  if ! ldd "$1" >/dev/null; then
    echo "FAIL: ldd cannot read $1" >&2; failures=$((failures + 1))
  elif ldd "$1" | grep -E "$display_libraries" >&2; then
    echo "FAIL: $1 links the display libraries above" >&2; failures=$((failures + 1))
  fi
  shift
done
shift
for module in "$@"; do
  # grep reads all of ldd's output: with -q it could stop early, and ldd,
  # writing on into the closed pipe, would fail the pipeline.
  ldd "$module" | grep -E "$display_libraries" >/dev/null || { echo "FAIL: $module links no display library" >&2; failures=$((failures + 1)); }
done
[ "$failures" = 0 ] && echo "no display library in the programs"
[ "$failures" = 0 ]
