/*
 * Opens input files through one non-blocking path that turns directories away, then restores
 * blocking reads for callers that want a stream.
 */
#include "sys/open_for_reading.hpp"

#include <fcntl.h>

#include <utility>

namespace convolver {

OpenedFile open_nonblocking(const char* name, const FileFolder& folder) {
  OpenedFile file{UniqueFd(open_in(folder, name, O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY)), {}};
  // An invalid descriptor is the only sign of failure, whichever of the three tests failed.
  if (!file.fd.valid() || ::fstat(file.fd.get(), &file.status) != 0 || S_ISDIR(file.status.st_mode)) file.fd.reset();
  return file;
}

UniqueFd open_blocking(const char* name, const FileFolder& folder) {
  OpenedFile file = open_nonblocking(name, folder);
  // Reads of a regular file never wait, whatever O_NONBLOCK says.
  if (!file.fd.valid() || S_ISREG(file.status.st_mode)) return std::move(file.fd);
  UniqueFd fd = std::move(file.fd);
  // F_SETFL replaces all the status flags, so the current ones are read first.
  const int flags = ::fcntl(fd.get(), F_GETFL);
  if (flags < 0 || ::fcntl(fd.get(), F_SETFL, flags & ~O_NONBLOCK) != 0) return UniqueFd{};
  return fd;
}

}  // namespace convolver
