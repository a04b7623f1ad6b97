#pragma once
// Writes a whole text to a descriptor, going on after interruptions, so that
// an escape sequence is never cut in half by a signal.

#include <unistd.h>

#include <cerrno>
#include <string_view>

namespace convolver {

inline void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t written = ::write(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace convolver
