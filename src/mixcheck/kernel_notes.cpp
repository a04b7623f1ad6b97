#include "mixcheck/kernel_notes.hpp"

namespace convolver {
namespace {

constexpr std::size_t max_shown = 40;

std::string shortened(std::string text) {
  if (text.size() > max_shown) text = text.substr(0, max_shown) + "...";
  return text;
}

}  // namespace

bool at_separator(TextStream& text) { return text.peek() < 0 || is_white_space(text.peek()); }

void trim_leading_space(std::string& text) {
  std::size_t first = 0;
  while (first < text.size() && is_white_space(static_cast<unsigned char>(text[first]))) ++first;
  text.erase(0, first);
}

std::string take_word(TextStream& text) {
  std::string word;
  while (!at_separator(text) && word.size() <= max_shown) {
    word.push_back(static_cast<char>(text.peek()));
    text.advance();
  }
  return shortened(word);
}

std::string take_rest(TextStream& text) {
  std::string rest;
  bool space_pending = false;
  while (text.peek() >= 0) {
    const int c = text.peek();
    text.advance();
    if (is_white_space(c)) {
      space_pending = !rest.empty();
      continue;
    }
    if (rest.size() >= max_shown) return rest + "...";
    if (space_pending) rest.push_back(' ');
    space_pending = false;
    rest.push_back(static_cast<char>(c));
  }
  return rest;
}

}  // namespace convolver
