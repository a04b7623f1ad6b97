#include "sys/open_for_reading.hpp"

#include <fcntl.h>
#include <sys/stat.h>

namespace convolver {

UniqueFd open_for_reading(const char* name) {
  // O_NONBLOCK only for the open; reads block again after it.
  UniqueFd fd(::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  struct stat status {};
  if (!fd.valid() || ::fstat(fd.get(), &status) != 0 || S_ISDIR(status.st_mode)) return UniqueFd{};
  // Reads of a regular file never wait, whatever the flag says.
  if (S_ISREG(status.st_mode)) return fd;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return UniqueFd{};
  return fd;
}

}  // namespace convolver
