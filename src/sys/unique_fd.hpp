#pragma once
// Owns one open file descriptor and closes it on every path out.

#include <unistd.h>

#include <utility>

namespace convolver {

class UniqueFd {
 public:
  UniqueFd() = default;
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(UniqueFd&& other) noexcept : fd_(std::exchange(other.fd_, -1)) {}
  UniqueFd& operator=(UniqueFd&& other) noexcept {
    if (this != &other) reset(std::exchange(other.fd_, -1));
    return *this;
  }
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() { reset(); }

  int get() const { return fd_; }
  bool valid() const { return fd_ >= 0; }

  // Closes the descriptor now; returns false when close reported an error.
  bool reset(int fd = -1) {
    bool closed_cleanly = true;
    if (fd_ >= 0) closed_cleanly = ::close(fd_) == 0;
    fd_ = fd;
    return closed_cleanly;
  }

 private:
  int fd_ = -1;
};

}  // namespace convolver
