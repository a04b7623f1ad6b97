/*
 * Expands code page 437 bytes to UTF-8 when the console uses UTF-8, and otherwise passes them on
 * unchanged.
 */
#include "text/cp437.hpp"

#include "dos/console.hpp"

namespace convolver {

// Appends to `out`, keeping what it already holds.
void append_cp437_as_utf8(std::string_view cp437, std::string& out) {
  for (const char c : cp437) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x80) {
      out.push_back(c);
      continue;
    }
    const char32_t code = cp437_upper_half[byte - 0x80];
    // No table entry exceeds 0xFFFF, so two or three bytes suffice: 0x80 maps to 0x00C7 and gives
    // C3 87.
    if (code < 0x800) {
      out.push_back(static_cast<char>(0xC0 | (code >> 6)));
    } else {
      out.push_back(static_cast<char>(0xE0 | (code >> 12)));
      out.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
    }
    out.push_back(static_cast<char>(0x80 | (code & 0x3F)));
  }
}

void write_cp437(std::string_view cp437) {
  if (!console_uses_utf8()) {
    console_write(cp437);
    return;
  }
  std::string utf8;
  append_cp437_as_utf8(cp437, utf8);
  console_write(utf8);
}

}  // namespace convolver
