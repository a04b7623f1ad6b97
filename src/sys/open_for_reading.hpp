#pragma once

#include <sys/stat.h>

#include "sys/unique_fd.hpp"

namespace convolver {

// An open file and what fstat said of it when it was opened.
struct OpenedFile {
  UniqueFd fd;
  struct stat status {};
};

// Opens a file for reading as the DOS open did: a directory is no file that
// can be opened, and opening a FIFO must not hang. The descriptor stays
// non-blocking, which changes nothing for a regular file.
OpenedFile open_file(const char* name);

// The same, with reads that block again, for a file that may be a FIFO.
UniqueFd open_for_reading(const char* name);

}  // namespace convolver
