#pragma once
// Writes a whole buffer to a descriptor, going on after short writes and
// interruptions, so that an escape sequence is never cut in half by a signal.
// A non-blocking descriptor that is full (a pipe whose reader is slow) is
// waited for until it takes more, so that no byte is dropped.

#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <span>
#include <string_view>

namespace convolver {

// False when a write fails, or when `wake_fd` (if not -1) becomes readable
// while we wait for `fd` or a signal interrupts the write: the interrupt
// descriptor, so that a signal ends a wait that could last for ever.
inline bool write_all(int fd, std::span<const std::uint8_t> bytes, int wake_fd = -1) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written > 0) {
      bytes = bytes.subspan(static_cast<std::size_t>(written));
      continue;
    }
    // A signal cuts a write short only where the caller watches for one.
    if (written < 0 && errno == EINTR) {
      pollfd woken{wake_fd, POLLIN, 0};
      if (wake_fd >= 0 && ::poll(&woken, 1, 0) > 0) return false;
      continue;
    }
    if (written < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      pollfd watched[2] = {{fd, POLLOUT, 0}, {wake_fd, POLLIN, 0}};
      const int ready = ::poll(watched, wake_fd >= 0 ? 2 : 1, -1);
      if (ready < 0 && errno != EINTR) return false;
      if (ready > 0 && (watched[1].revents != 0 || (watched[0].revents & POLLNVAL) != 0)) return false;
      continue;
    }
    return false;
  }
  return true;
}

inline bool write_all(int fd, std::string_view text, int wake_fd = -1) {
  return write_all(fd, std::span(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()), wake_fd);
}

}  // namespace convolver
