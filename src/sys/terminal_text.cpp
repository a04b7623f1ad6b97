/*
 * Recognises a UTF-8 locale by its name and makes control bytes visible on a terminal.
 * text_for_stream copies the text unchanged unless isatty accepts the descriptor, and otherwise
 * hands it to escape_control_bytes. The character set is a flag from the caller, the kind of
 * answer locale_is_utf8 gives.
 */
#include "sys/terminal_text.hpp"

#include <unistd.h>

#include "sys/ascii.hpp"

namespace convolver {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower_ascii(a[i]) != lower_ascii(b[i])) return false;
  }
  return true;
}

// Writes three digits even for small bytes, so a digit that follows in the text is not read as
// part of the escape: 0x1B becomes \033.
void append_octal(unsigned char byte, std::string& out) {
  out.push_back('\\');
  out.push_back(static_cast<char>('0' + (byte >> 6)));
  out.push_back(static_cast<char>('0' + ((byte >> 3) & 7)));
  out.push_back(static_cast<char>('0' + (byte & 7)));
}

}  // namespace

bool locale_is_utf8(const char* lc_all, const char* lc_ctype, const char* lang) {
  const char* locale = nullptr;
  // The first value that is set decides, even when a later one names UTF-8: "C" in lc_all with
  // "en_US.UTF-8" in lang gives false.
  for (const char* value : {lc_all, lc_ctype, lang}) {
    if (value != nullptr && *value != '\0') {
      locale = value;
      break;
    }
  }
  if (locale == nullptr) return false;
  // language_TERRITORY.codeset@modifier, or a codeset alone ("UTF-8").
  // Deciding by the name, and not through setlocale, spares loading the
  // locale's tables.
  std::string_view codeset(locale);
  if (const auto dot = codeset.find('.'); dot != std::string_view::npos) {
    codeset = codeset.substr(dot + 1);
    codeset = codeset.substr(0, codeset.find('@'));
  }
  return equals_ignoring_case(codeset, "utf-8") || equals_ignoring_case(codeset, "utf8");
}

std::string escape_control_bytes(std::string_view text, bool utf8) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 0x20 || byte == 0x7F || (!utf8 && byte >= 0x80 && byte <= 0x9F)) {
      append_octal(byte, out);
    } else if (utf8 && byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) >= 0x80 &&
               static_cast<unsigned char>(text[i + 1]) <= 0x9F) {
      // Both bytes of the pair are escaped, so C2 9B becomes \302\233, and ++i steps past the
      // second. A C2 that ends the text is copied as it is.
      append_octal(byte, out);
      append_octal(static_cast<unsigned char>(text[++i]), out);
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

std::string text_for_stream(int fd, std::string_view text, bool utf8) {
  if (!::isatty(fd)) return std::string(text);
  return escape_control_bytes(text, utf8);
}

}  // namespace convolver
