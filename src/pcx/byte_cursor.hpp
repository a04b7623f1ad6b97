#pragma once
// The one way to read bytes that came from outside: a cursor that cannot
// step past the end, where reads past the end give 0. Scanning code looks at
// rest(), which holds only the bytes not yet taken, and takes what it used
// with skip().

#include <cstddef>
#include <cstdint>
#include <span>

namespace convolver {

class ByteCursor {
 public:
  explicit ByteCursor(std::span<const std::uint8_t> bytes) : bytes_(bytes) {}

  std::uint8_t u8() { return position_ < bytes_.size() ? bytes_[position_++] : 0; }

  std::uint16_t u16le() {
    const std::uint16_t low = u8();
    const std::uint16_t high = u8();
    return static_cast<std::uint16_t>(low | (high << 8));
  }

  void seek(std::size_t position) { position_ = position <= bytes_.size() ? position : bytes_.size(); }

  // The bytes not yet taken, and taking `count` of them.
  std::span<const std::uint8_t> rest() const { return bytes_.subspan(position_); }
  void skip(std::size_t count) { seek(position_ + count); }

  bool empty() const { return position_ == bytes_.size(); }

 private:
  std::span<const std::uint8_t> bytes_;
  std::size_t position_ = 0;
};

}  // namespace convolver
