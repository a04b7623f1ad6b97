#!/usr/bin/env bash
# Saves that cannot succeed, and saves to awkward destinations that must.
# A failed save prints its message and ends the run with status 1, leaves an
# existing destination byte for byte as it was and leaves no temporary file.
#   save-destinations.sh BUILD_DIR
source "$(dirname "$0")/lib.sh"

nobody=(setpriv --reuid=65534 --regid=65534 --clear-groups)

for program in "${programs[@]}"; do
  d=$work/$program
  mkdir -p "$d"
  chmod 777 "$d"
  cp "$sample" "$d/source.pcx"
  head -c 50000 /dev/urandom >"$d/old"
  run_program "$program" "$work/identity.txt" "$d/source.pcx" -d "$d/result.pcx"
  check "$program: a plain save works" status_is 0
  cp "$d/result.pcx" "$d/expected.pcx"

  # fails DESCRIPTION DESTINATION [RUNNER...]: the save to DESTINATION must fail.
  fails() {
    local description=$1 destination=$2
    shift 2
    run "$@" timeout -k 5 60 "$bin/$program" "$work/identity.txt" "$d/source.pcx" -d "$destination"
    check "$program, $description: exit status 1" status_is 1
    check "$program, $description: message" has_line "Could Not Save the PCX Picture $destination"
    check "$program, $description: the run still ends with the closing screen" \
      grep -q 'BBS' <<<"$output"
    check "$program, $description: no temporary file" no_temporaries "$d"
  }

  # A full disk: our own /dev/full, written in place.
  if am_root; then
    mknod "$d/full" c 1 7
    fails "full device" "$d/full"
    check "$program: the full device is still the full device" is_char_device "$d/full" "1:7"
    mknod "$d/null" c 1 3
    run_program "$program" "$work/identity.txt" "$d/source.pcx" -d "$d/null"
    check "$program: saving to a null device works" status_is 0
    check "$program: the null device is still the null device" is_char_device "$d/null" "1:3"
  else
    skip "$program: full device: mknod needs root"
  fi

  # A file size limit (32 KiB of the 39886-byte result) that cuts the save in
  # the middle of its second block, with SIGXFSZ at its default action (which
  # kills): the program ignores it, so the write fails with EFBIG and the save
  # fails as any failed save does.
  cp "$d/old" "$d/limited.pcx"
  fails "file size limit" "$d/limited.pcx" bash -c 'ulimit -f 32; exec "$@"' limit "$bin/default_signals"
  check "$program, file size limit: old destination unchanged" same_file "$d/old" "$d/limited.pcx"

  # A read-only destination: refused for root too.
  cp "$d/old" "$d/readonly.pcx"
  chmod 444 "$d/readonly.pcx"
  fails "read-only destination" "$d/readonly.pcx"
  check "$program, read-only destination: unchanged" same_file "$d/old" "$d/readonly.pcx"

  mkdir "$d/directory.pcx"
  fails "directory destination" "$d/directory.pcx"
  check "$program, directory destination: still an empty directory" \
    test -d "$d/directory.pcx" -a -z "$(ls -A "$d/directory.pcx")"

  fails "missing directory" "$d/missing/result.pcx"
  check "$program, missing directory: nothing made" test ! -e "$d/missing"

  mkdir "$d/locked"
  chmod 555 "$d/locked"
  fails "directory without write permission" "$d/locked/result.pcx"
  check "$program, directory without write permission: nothing made" test -z "$(ls -A "$d/locked")"

  # The same faults seen by a user who is not root, for whom the kernel itself
  # enforces the permission bits.
  if am_root && command -v setpriv >/dev/null; then
    mkdir "$d/root-only"
    chmod 755 "$d/root-only"
    fails "unwritable directory, as nobody" "$d/root-only/result.pcx" "${nobody[@]}"
    check "$program, unwritable directory, as nobody: nothing made" test -z "$(ls -A "$d/root-only")"
    cp "$d/old" "$d/root-owned.pcx"
    chmod 644 "$d/root-owned.pcx"
    fails "someone else's file, as nobody" "$d/root-owned.pcx" "${nobody[@]}"
    check "$program, someone else's file, as nobody: unchanged" same_file "$d/old" "$d/root-owned.pcx"

    # Root replacing another user's file keeps its owner and group, and never
    # keeps a setuid, setgid or sticky bit.
    "${nobody[@]}" sh -c 'cp "$1" "$2" && chmod 7777 "$2"' copy "$d/old" "$d/nobodys.pcx"
    run_program "$program" "$work/identity.txt" "$d/source.pcx" -d "$d/nobodys.pcx"
    check "$program, another user's file, as root: exit 0" status_is 0
    check "$program, another user's file, as root: holds the result" same_file "$d/expected.pcx" "$d/nobodys.pcx"
    check "$program, another user's file, as root: owner, group and mode" \
      test "$(stat -c '%u:%g %a' "$d/nobodys.pcx")" = "65534:65534 777"

    # A link planted by another user in a sticky world-writable directory,
    # to a file of ours: the kernel refuses to follow it for us when the
    # machine protects such links (fs.protected_symlinks, not ours to change).
    if [ "$(cat /proc/sys/fs/protected_symlinks 2>/dev/null)" = 1 ]; then
      mkdir -m 1777 "$d/sticky"
      cp "$d/old" "$d/roots.pcx"
      "${nobody[@]}" ln -s "$d/roots.pcx" "$d/sticky/link.pcx"
      fails "another user's link in a sticky directory" "$d/sticky/link.pcx"
      check "$program, another user's link in a sticky directory: the file is unchanged" \
        same_file "$d/old" "$d/roots.pcx"
      rm -rf "$d/sticky"
    else
      skip "$program: link protection: fs.protected_symlinks is not 1 on this machine (a setting of the machine that a test does not change)"
    fi
  else
    skip "$program: permission faults as a non-root user and another user's files need root and setpriv to switch users"
  fi

  # A dangling symbolic link cannot be followed safely (the kernel's walk finds
  # no file, and creating its target would act on a name twice): the save
  # fails and the link stays as it was.
  ln -s "dangling-target.pcx" "$d/dangling.pcx"
  fails "dangling link" "$d/dangling.pcx"
  check "$program, dangling link: still a link" test -L "$d/dangling.pcx"
  check "$program, dangling link: no target made" test ! -e "$d/dangling-target.pcx"

  # The name is walked by the kernel: /proc/self/fd/3 is the pipe on
  # descriptor 3 (a walk of our own would read the link text "pipe:[...]").
  set +e
  (exec 3>&1 1>/dev/null 2>&1 </dev/null
    CONVOLVER_DISPLAY=none timeout -k 5 60 "$bin/$program" "$work/identity.txt" "$d/source.pcx" -d /proc/self/fd/3) |
    cat >"$d/piped.pcx"
  status=${PIPESTATUS[0]}
  set -e
  check "$program, /proc/self/fd/3 is a pipe: exit 0" status_is 0
  check "$program, /proc/self/fd/3 is a pipe: the picture came through it" same_file "$d/expected.pcx" "$d/piped.pcx"

  # Long names: a last component of 255 bytes, the most a name may have, is
  # saved new and replaced.
  long=$d/$(printf 'n%.0s' $(seq 1 255))
  run_program "$program" "$work/identity.txt" "$d/source.pcx" -d "$long"
  check "$program, 255-byte name, new: exit 0" status_is 0
  run_program "$program" "$work/identity.txt" "$d/source.pcx" -d "$long"
  check "$program, 255-byte name, replaced: exit 0" status_is 0
  check "$program, 255-byte name: holds the result" same_file "$d/expected.pcx" "$long"
  rm -f "$long"

  # A link to the source picture, and the source picture itself: the result
  # replaces the source, which was read completely before.
  cp "$sample" "$d/linked-source.pcx"
  ln -s "linked-source.pcx" "$d/link-to-source.pcx"
  run_program "$program" "$work/identity.txt" "$d/linked-source.pcx" -d "$d/link-to-source.pcx"
  check "$program, link to the source: exit 0" status_is 0
  check "$program, link to the source: still a link" test -L "$d/link-to-source.pcx"
  check "$program, link to the source: the source holds the result" same_file "$d/expected.pcx" "$d/linked-source.pcx"

  cp "$sample" "$d/self.pcx"
  run_program "$program" "$work/identity.txt" "$d/self.pcx" -d "$d/self.pcx"
  check "$program, the source itself: exit 0" status_is 0
  check "$program, the source itself: holds the result" same_file "$d/expected.pcx" "$d/self.pcx"

  # Another hard link keeps the old content; the permission bits are kept.
  cp "$d/old" "$d/linked.pcx"
  chmod 640 "$d/linked.pcx"
  ln "$d/linked.pcx" "$d/other-name"
  run_program "$program" "$work/identity.txt" "$d/source.pcx" -d "$d/linked.pcx"
  check "$program, hard-linked destination: exit 0" status_is 0
  check "$program, hard-linked destination: holds the result" same_file "$d/expected.pcx" "$d/linked.pcx"
  check "$program, hard-linked destination: the other name keeps the old file" same_file "$d/old" "$d/other-name"
  check "$program, hard-linked destination: mode kept" test "$(stat -c %a "$d/linked.pcx")" = 640
  check "$program: no temporary file after all saves" no_temporaries "$d"
done

finish
