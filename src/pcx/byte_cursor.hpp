#pragma once
// The one way to read fields out of bytes that came from outside: a cursor
// that cannot step past the end. Reads past the end give 0 and mark the
// cursor as overrun, so a parser can finish and check once.

#include <cstddef>
#include <cstdint>
#include <span>

namespace convolver {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t u8() {
    if (position_ >= bytes_.size()) {
      overrun_ = true;
      return 0;
    }
    return bytes_[position_++];
  }

  std::uint16_t u16le() {
    const std::uint16_t low = u8();
    const std::uint16_t high = u8();
    return static_cast<std::uint16_t>(low | (high << 8));
  }

  void seek(std::size_t position) {
    position_ = position <= bytes_.size() ? position : bytes_.size();
    if (position > bytes_.size()) overrun_ = true;
  }

  std::size_t position() const { return position_; }
  std::size_t remaining() const { return bytes_.size() - position_; }
  bool overrun() const { return overrun_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool overrun_ = false;
};

}  // namespace convolver
