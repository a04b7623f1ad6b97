#!/usr/bin/env bash
# The save against folders that change under it: root saves to W/d/secret
# while another user swaps her two folder links W/d and W/e, in one atomic
# step and again and again; one points at her own folder, the other at a
# folder only root may enter. Each holds a file named secret: hers (mode 666)
# and root's (mode 600, holding the very result the saves write). Whichever
# file the save's walk finds, it is replaced in its own folder with its own
# owner, group and mode, or the save fails: root's file never changes owner,
# mode or content, and hers never becomes root's.
#   save-folder-race.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"

if ! am_root || ! command -v setpriv >/dev/null; then
  skip "the folder race needs root and setpriv to run the swapper as another user"
  finish
  exit
fi

user=65534
as_user=(setpriv --reuid="$user" --regid="$user" --clear-groups)
runs=750

run_program floatmix "$work/identity.txt" "$sample" -d "$work/expected.pcx"
check "a plain save works" status_is 0

mine=$work/users-folder
theirs=$work/root-only
links=$work/links
mkdir -m 755 "$mine" "$links"
chown "$user:$user" "$mine" "$links"
"${as_user[@]}" sh -c 'head -c 50000 /dev/urandom >"$1/secret" && chmod 666 "$1/secret"' sh "$mine"
cp "$mine/secret" "$work/users-original"
mkdir -m 700 "$theirs"
cp "$work/expected.pcx" "$theirs/secret"
chmod 600 "$theirs/secret"
"${as_user[@]}" ln -s "$mine" "$links/d"
"${as_user[@]}" ln -s "$theirs" "$links/e"

"${as_user[@]}" "$bin/swap_names" "$links/d" "$links/e" 1000000000 &
swapper=$!
trap 'kill "$swapper" 2>/dev/null; chmod -R u+w "$work"; rm -rf "$work"' EXIT

roots_changed=0
users_taken=0
saved=0
for program in "${programs[@]}"; do
  for _ in $(seq 1 "$runs"); do
    # Two saves a run.
    run_program "$program" "$work/identity.txt" "$sample" -d "$links/d/secret" -d "$links/d/secret"
    status_is 0 && saved=$((saved + 1))
    if [ "$(stat -c '%u:%g %a' "$theirs/secret")" != "0:0 600" ] || ! same_file "$work/expected.pcx" "$theirs/secret"; then
      roots_changed=$((roots_changed + 1))
      cp "$work/expected.pcx" "$theirs/secret"
      chown 0:0 "$theirs/secret"
      chmod 600 "$theirs/secret"
    fi
    if [ "$(stat -c '%u:%g %a' "$mine/secret")" != "$user:$user 666" ]; then
      users_taken=$((users_taken + 1))
      cp "$work/users-original" "$mine/secret"
      chown "$user:$user" "$mine/secret"
      chmod 666 "$mine/secret"
    fi
  done
done
echo "$saved of $((2 * runs)) runs made both their saves ($((4 * runs)) saves)"
check "the swapper was still swapping at the end" kill -0 "$swapper"
check "root's file never changed owner, mode or content ($roots_changed of $((2 * runs)) runs changed it)" \
  test "$roots_changed" -eq 0
check "the user's file never became root's ($users_taken of $((2 * runs)) runs made it so)" test "$users_taken" -eq 0
check "the user's file holds her bytes or the result" \
  bash -c 'cmp -s "$1" "$3" || cmp -s "$2" "$3"' sh "$work/users-original" "$work/expected.pcx" "$mine/secret"
check "no temporary file is left" no_temporaries "$work"
finish
