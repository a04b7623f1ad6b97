#include "sys/open_for_reading.hpp"

#include <fcntl.h>

namespace convolver {

OpenedFile open_file(const char* name) {
  OpenedFile file{UniqueFd(::open(name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)), {}};
  if (!file.fd.valid() || ::fstat(file.fd.get(), &file.status) != 0 || S_ISDIR(file.status.st_mode)) file.fd.reset();
  return file;
}

UniqueFd open_for_reading(const char* name) {
  UniqueFd fd = open_file(name).fd;
  if (!fd.valid()) return fd;
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return UniqueFd{};
  return fd;
}

}  // namespace convolver
