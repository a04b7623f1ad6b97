#pragma once
// Code page 437, the console's character set on DOS, and its conversion to
// UTF-8. Texts are stored as code page 437 bytes, and where a console may
// need them as UTF-8 also in UTF-8, converted at compile time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string_view>

namespace convolver {

// The Unicode character of each code page 437 byte from 0x80 to 0xFF.
inline constexpr std::array<char32_t, 128> cp437_upper_half = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE,
    0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, 0x00FF, 0x00D6,
    0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA,
    0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502,
    0x2524, 0x2561, 0x2562, 0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514,
    0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550,
    0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B, 0x256A, 0x2518, 0x250C,
    0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393, 0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4,
    0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6, 0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320,
    0x2321, 0x00F7, 0x2248, 0x00B0, 0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
};

// A fixed-width line of code page 437 bytes, made at compile time from its
// UTF-8 spelling so that the source stays readable. A character outside code
// page 437 or a wrong width stops the build.
template <std::size_t Width>
struct Cp437Line {
  std::array<std::uint8_t, Width> bytes{};

  template <std::size_t N>
  consteval Cp437Line(const char8_t (&utf8)[N]) {  // NOLINT: implicit by design, for tables of literals
    std::size_t out = 0;
    for (std::size_t in = 0; in + 1 < N;) {
      char32_t code = utf8[in];
      std::size_t length = 1;
      if (code >= 0xF0) {
        code &= 0x07, length = 4;
      } else if (code >= 0xE0) {
        code &= 0x0F, length = 3;
      } else if (code >= 0xC0) {
        code &= 0x1F, length = 2;
      }
      for (std::size_t k = 1; k < length; ++k) code = (code << 6) | (utf8[in + k] & 0x3F);
      in += length;
      if (out == Width) throw std::logic_error("line too long");
      bytes[out++] = code < 0x80 ? static_cast<std::uint8_t>(code) : encode(code);
    }
    if (out != Width) throw std::logic_error("line too short");
  }

  static consteval std::uint8_t encode(char32_t code) {
    for (std::size_t i = 0; i < cp437_upper_half.size(); ++i) {
      if (cp437_upper_half[i] == code) return static_cast<std::uint8_t>(0x80 + i);
    }
    throw std::logic_error("character outside code page 437");
  }

  std::string_view view() const { return {reinterpret_cast<const char*>(bytes.data()), bytes.size()}; }
};

// Hands each UTF-8 byte of `cp437` to `put`, in order.
template <class Put>
constexpr void for_each_utf8_byte(std::string_view cp437, Put put) {
  for (const char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      put(c);
      continue;
    }
    const char32_t code = cp437_upper_half[byte - 0x80];
    if (code < 0x800) {
      put(static_cast<char>(0xC0 | (code >> 6)));
    } else {
      put(static_cast<char>(0xE0 | (code >> 12)));
      put(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    }
    put(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

// The length of `cp437` in UTF-8.
constexpr std::size_t utf8_size(std::string_view cp437) {
  std::size_t size = 0;
  for_each_utf8_byte(cp437, [&](char) { ++size; });
  return size;
}

// A text in both character sets, made at compile time: `Size` bytes of code
// page 437 and their UTF-8 spelling of `Utf8Size` bytes.
template <std::size_t Size, std::size_t Utf8Size>
struct Cp437Text {
  std::array<char, Size> cp437{};
  std::array<char, Utf8Size> utf8{};

  constexpr explicit Cp437Text(const std::array<char, Size>& text) : cp437(text) {
    if (utf8_size({text.data(), Size}) != Utf8Size) throw std::logic_error("wrong UTF-8 size");
    std::size_t at = 0;
    for_each_utf8_byte({text.data(), Size}, [&](char byte) { utf8[at++] = byte; });
  }
  std::string_view in(bool utf8_wanted) const {
    return utf8_wanted ? std::string_view(utf8.data(), Utf8Size) : std::string_view(cp437.data(), Size);
  }
};

}  // namespace convolver
