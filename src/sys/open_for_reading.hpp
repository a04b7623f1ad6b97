#pragma once

#include "sys/unique_fd.hpp"

namespace convolver {

// Opens a file for reading as the DOS open did: a directory is no file that
// can be opened, and opening a FIFO must not hang.
UniqueFd open_for_reading(const char* name);

}  // namespace convolver
