#pragma once

#include <sys/stat.h>

#include "sys/file_folder.hpp"
#include "sys/unique_fd.hpp"

namespace convolver {

// An open file and what fstat said of it when it was opened.
struct OpenedFile {
  UniqueFd fd;
  struct stat status {};
};

// Opens a file for reading as the DOS open did: a directory is no file that
// can be opened, and opening a FIFO must not hang. The descriptor stays
// non-blocking (O_NONBLOCK), which changes nothing for a regular file. The
// name is resolved against `folder`.
OpenedFile open_nonblocking(const char* name, const FileFolder& folder = {});

// The same, with O_NONBLOCK cleared again so that reads block, for a file
// read as a stream that may be a FIFO.
UniqueFd open_blocking(const char* name, const FileFolder& folder = {});

}  // namespace convolver
