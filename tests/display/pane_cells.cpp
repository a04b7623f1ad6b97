// Reads a tmux pane captured with its attributes (`tmux capture-pane -p -e`)
// and prints, for each row, the colour every cell shows: RRGGBB when the cell
// shows one 24-bit colour (a space shows its background, a full block its
// foreground, any symbol whose colours are equal shows that colour), `-` when
// it mixes two colours or uses another colour kind, and `.` for the terminal's
// default colours (plain text).
//
//   tmux capture-pane -p -e ... | pane_cells

#include <cstdint>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "sgr_parameters.hpp"

namespace {

// A cell colour: the terminal's default, 24-bit, or given some other way
// (16 or 256 colours).
struct Colour {
  enum Kind { default_colour, rgb, other } kind = default_colour;
  std::uint32_t value = 0;
  bool operator==(const Colour&) const = default;
};

struct Attributes {
  Colour foreground, background;
  bool reverse = false;
};

// Applies one Select Graphic Rendition sequence.
void apply_sgr(const std::vector<int>& p, Attributes& attributes) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int code = p[i];
    if (code == 0) {
      attributes = Attributes{};
    } else if (code == 7) {
      attributes.reverse = true;
    } else if (code == 27) {
      attributes.reverse = false;
    } else if (code == 39) {
      attributes.foreground = Colour{};
    } else if (code == 49) {
      attributes.background = Colour{};
    } else if (code == 38 || code == 48) {
      Colour& target = code == 38 ? attributes.foreground : attributes.background;
      if (i + 4 < p.size() && p[i + 1] == 2) {
        target = Colour{Colour::rgb, static_cast<std::uint32_t>(p[i + 2] << 16 | p[i + 3] << 8 | p[i + 4])};
        i += 4;
      } else if (i + 2 < p.size() && p[i + 1] == 5) {
        target = Colour{Colour::other, static_cast<std::uint32_t>(p[i + 2])};
        i += 2;
      }
    } else if ((code >= 30 && code <= 37) || (code >= 90 && code <= 97)) {
      attributes.foreground = Colour{Colour::other, static_cast<std::uint32_t>(code)};
    } else if ((code >= 40 && code <= 47) || (code >= 100 && code <= 107)) {
      attributes.background = Colour{Colour::other, static_cast<std::uint32_t>(code)};
    }
  }
}

std::string token_for(const Colour& colour) {
  if (colour.kind == Colour::default_colour) return ".";
  if (colour.kind == Colour::other) return "-";
  char text[8];
  std::snprintf(text, sizeof text, "%06x", static_cast<unsigned>(colour.value));
  return text;
}

std::string cell_token(const std::string& symbol, const Attributes& attributes) {
  const Colour& fg = attributes.reverse ? attributes.background : attributes.foreground;
  const Colour& bg = attributes.reverse ? attributes.foreground : attributes.background;
  if (symbol == " ") return token_for(bg);
  if (symbol == "\u2588") return token_for(fg);
  if (fg == bg) return token_for(fg);
  if (fg.kind == Colour::default_colour && bg.kind == Colour::default_colour) return ".";
  return "-";
}

}  // namespace

int main() {
  std::string line;
  // Attributes carry over from one row to the next, as in the terminal.
  Attributes attributes;
  while (std::getline(std::cin, line)) {
    std::string row;
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
        const std::size_t end = line.find_first_of("ABCDEFGHJKSTfmhlsu", i + 2);
        if (end == std::string::npos) break;
        if (line[end] == 'm') apply_sgr(parameters_of(line.substr(i + 2, end - i - 2)), attributes);
        i = end + 1;
        continue;
      }
      // One cell: a character and its UTF-8 continuation bytes.
      std::size_t next = i + 1;
      while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
      if (!row.empty()) row += ' ';
      row += cell_token(line.substr(i, next - i), attributes);
      i = next;
    }
    std::cout << row << '\n';
  }
  return 0;
}
