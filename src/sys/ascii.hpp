#pragma once
// ASCII character tests and letter case, whatever the locale: command lines,
// settings and kernel files are read as the DOS programs read them, byte by
// byte, where <cctype> would follow the C locale of the day.

#include <string_view>

namespace convolver {

constexpr bool is_digit(int c) { return c >= '0' && c <= '9'; }

constexpr char upper_ascii(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
constexpr char lower_ascii(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// Upper-cases the letters a to z of a C string in place.
inline void to_upper_ascii(char* text) {
  for (; *text != '\0'; ++text) *text = upper_ascii(*text);
}

// One or more digits and nothing else.
constexpr bool is_digits(std::string_view text) {
  if (text.empty()) return false;
  for (const char c : text) {
    if (!is_digit(c)) return false;
  }
  return true;
}

// A whole decimal number: an optional sign, then one or more digits and nothing else.
constexpr bool is_whole_number(std::string_view text) {
  if (!text.empty() && (text[0] == '+' || text[0] == '-')) text.remove_prefix(1);
  return is_digits(text);
}

}  // namespace convolver
