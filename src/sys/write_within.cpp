#include "sys/write_within.hpp"

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <string>

#include "sys/unique_fd.hpp"
#include "sys/write_all.hpp"

namespace convolver {

bool write_within(int fd, std::string_view text, std::chrono::milliseconds limit) {
  using Clock = std::chrono::steady_clock;
  struct stat status {};
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags < 0 || ::fstat(fd, &status) != 0) return false;
  // A file on disk never waits for a reader.
  if (S_ISREG(status.st_mode) || S_ISBLK(status.st_mode)) return write_all(fd, text);
  UniqueFd own;
  const bool may_block = (flags & O_NONBLOCK) == 0;
  if (may_block && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))) {
    own =
        UniqueFd(::open(("/proc/self/fd/" + std::to_string(fd)).c_str(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  }
  const int target = own.valid() ? own.get() : fd;
  const Clock::time_point end = Clock::now() + limit;
  while (!text.empty()) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(end - Clock::now()).count();
    pollfd watched{target, POLLOUT, 0};
    const int ready = ::poll(&watched, 1, static_cast<int>(std::max<long long>(left, 0)));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0 || (watched.revents & POLLOUT) == 0) return false;
    // Without a descriptor of its own, only what poll found room for: a
    // little, as a line end or a few escape sequences are.
    const ssize_t written = ::write(target, text.data(), text.size());
    if (written > 0) {
      text.remove_prefix(static_cast<std::size_t>(written));
    } else if (written < 0 && errno != EINTR && errno != EAGAIN) {
      return false;
    }
  }
  return true;
}

}  // namespace convolver
