#pragma once
// The one way to read bytes that came from outside: a cursor that cannot
// step past the end. Reads past the end give 0 and mark the cursor as
// overrun, so a parser can finish and check once. Scanning code looks at
// rest(), which holds only the bytes not yet taken, and takes what it used
// with skip().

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

  // The bytes not yet taken, and taking `count` of them.
  std::span<const std::uint8_t> rest() const { return bytes_.subspan(position_); }
  void skip(std::size_t count) { seek(position_ + count); }

  bool empty() const { return position_ == bytes_.size(); }
  bool overrun() const { return overrun_; }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
  bool overrun_ = false;
};

}  // namespace convolver
