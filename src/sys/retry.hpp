#pragma once
// System calls repeated when a signal cut them short (EINTR). Our handlers go
// in without SA_RESTART, so that a blocking wait returns for a signal; the
// calls that must complete anyway go through here.

#include <unistd.h>

#include <cerrno>
#include <cstddef>
#include <cstdint>
#include <span>

namespace convolver {

// The result of `call()`, called again as long as it fails with EINTR.
template <class Call>
auto retry_interrupted(Call call) {
  for (;;) {
    const auto result = call();
    if (result >= 0 || errno != EINTR) return result;
  }
}

// Reads into `out` from `offset` of `fd` without moving its offset, going on
// after short reads; the count read, less than asked at the end of the file
// or on an error.
inline std::size_t read_fully_at(int fd, std::span<std::uint8_t> out, std::uint64_t offset) {
  std::size_t copied = 0;
  while (copied < out.size()) {
    const ssize_t got = retry_interrupted(
        [&] { return ::pread(fd, out.data() + copied, out.size() - copied, static_cast<off_t>(offset + copied)); });
    if (got <= 0) break;
    copied += static_cast<std::size_t>(got);
  }
  return copied;
}

}  // namespace convolver
