#include "sys/file_folder.hpp"

#include <linux/openat2.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

#include "sys/retry.hpp"

namespace convolver {
namespace {

// openat2 fails with EAGAIN when a rename elsewhere raced with the walk; a
// few walks see the names settled.
constexpr int walk_attempts = 8;

}  // namespace

int open_in(const FileFolder& folder, const char* name, int flags, mode_t mode) {
  if (!folder.beneath) return ::openat(folder.fd, name, flags, mode);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags);
  // openat2 takes a mode only where a file can be made.
  how.mode = (flags & (O_CREAT | O_TMPFILE)) != 0 ? mode : 0;
  how.resolve = RESOLVE_BENEATH;
  // glibc 2.36 has no wrapper for it.
  for (int attempt = 1;; ++attempt) {
    const long fd = retry_interrupted([&] { return ::syscall(SYS_openat2, folder.fd, name, &how, sizeof how); });
    if (fd >= 0 || errno != EAGAIN || attempt >= walk_attempts) return static_cast<int>(fd);
  }
}

}  // namespace convolver
