#pragma once
// How the hints on standard error quote what the user wrote.

#include <algorithm>
#include <string>
#include <string_view>

namespace convolver {

inline std::string quote(std::string_view text) { return "'" + std::string(text) + "'"; }

// A name as a shell takes it back: plain when it has nothing a shell treats
// specially, else in single quotes.
inline std::string shell_word(std::string_view text) {
  const bool plain = !text.empty() && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
           std::string_view("._/-+,=:@%").find(c) != std::string_view::npos;
  });
  if (plain) return std::string(text);
  std::string word = "'";
  for (const char c : text) word += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return word + "'";
}

}  // namespace convolver
