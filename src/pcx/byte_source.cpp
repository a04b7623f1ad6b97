#include "pcx/byte_source.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace convolver {

ByteSource::ByteSource(int fd, std::span<std::uint8_t> buffer) : fd_(fd), buffer_(buffer), data_(buffer.data()) {
  struct stat status {};
  if (::fstat(fd, &status) == 0 && status.st_size > 0) size_ = static_cast<std::uint64_t>(status.st_size);
}

ByteSource::ByteSource(std::span<const std::uint8_t> bytes)
    : data_(bytes.data()), length_(bytes.size()), size_(bytes.size()) {}

bool ByteSource::refill() {
  if (fd_ < 0 || failed_) return false;
  for (;;) {
    const ssize_t got = ::read(fd_, buffer_.data(), buffer_.size());
    if (got > 0) {
      data_ = buffer_.data();
      position_ = 0;
      length_ = static_cast<std::size_t>(got);
      return true;
    }
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed_ = true;
    return false;
  }
}

std::size_t ByteSource::read(std::span<std::uint8_t> out) {
  std::size_t copied = 0;
  while (copied < out.size()) {
    if (position_ == length_ && !refill()) break;
    const std::size_t take = std::min(out.size() - copied, length_ - position_);
    std::memcpy(out.data() + copied, data_ + position_, take);
    position_ += take;
    copied += take;
  }
  return copied;
}

bool ByteSource::seek(std::uint64_t offset) {
  if (fd_ < 0) {
    position_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, length_));
    return offset <= length_;
  }
  if (::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) < 0) {
    failed_ = true;
    return false;
  }
  position_ = 0;
  length_ = 0;
  return true;
}

}  // namespace convolver
