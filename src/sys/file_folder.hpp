#pragma once
// The folder a run's file names are resolved against: the current folder for
// a program, a folder of its own for a run that shares its process with
// others (the Python module's), where every name must also stay beneath it.

#include <fcntl.h>
#include <sys/types.h>

namespace convolver {

struct FileFolder {
  // The folder, as an open descriptor; AT_FDCWD is the current folder.
  int fd = AT_FDCWD;
  // Every walk of a name stays beneath the folder: an absolute name, a ".."
  // above it or a link that leads out of it names no file.
  bool beneath = false;
  // The permission bits of a file a save makes there; 0 leaves them to the
  // process's umask, as a program's files get them.
  mode_t new_file_mode = 0;
};

// openat(2) of `name` from the folder, through openat2(2) with
// RESOLVE_BENEATH when the folder asks for it; -1 with errno as they set it
// (EXDEV for a name that leaves the folder).
int open_in(const FileFolder& folder, const char* name, int flags, mode_t mode = 0);

}  // namespace convolver
