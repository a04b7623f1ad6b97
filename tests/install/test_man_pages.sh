#!/bin/sh
# The manual pages: groff with every warning turned on must have nothing to say.
# usage: test_man_pages.sh SOURCE_DIR
set -eu
status=0
for page in "$1"/man/*.1; do
  warnings=$(groff -man -ww -z "$page" 2>&1) || status=1
  if [ -n "$warnings" ]; then
    echo "$page:"
    echo "$warnings"
    status=1
  fi
done
[ "$status" -eq 0 ] && echo "manual pages clean"
exit "$status"
