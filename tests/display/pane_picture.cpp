// Reads a tmux pane captured with its attributes (`tmux capture-pane -p -e
// -N`) back as the picture a terminal shows: each cell 8 x 8 dots, each dot
// the foreground where the cell's symbol has ink and the background
// elsewhere, in the colours of an assumed palette. The terminal's default
// colours are white on black, as on a monochrome terminal.
//
//   pane_picture PALETTE ramp FIRST_ROW ROWS COLUMNS < capture
//     The cells FIRST_ROW (from 1) and on hold a picture of ROWS x COLUMNS
//     cells of a 320-pixel horizontal ramp from 0 to 255, shown with its
//     one-pixel black frame. Prints the mean absolute error of the column
//     levels (each column's mean gray, frame cells left out) against the
//     ramp, and the number of distinct cell levels.
//   pane_picture PALETTE ppm < capture > picture.ppm
//     The whole pane as a picture, each cell 8 x 16 pixels.
//
// PALETTE is the terminal's 16 colours: `xterm` (xterm's defaults) or `vga`
// (the Linux console's); 256-colour codes add xterm's cube and gray ramp.

#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <set>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include "sgr_parameters.hpp"

namespace {

struct Rgb {
  int r = 0, g = 0, b = 0;
  double gray() const { return (r + g + b) / 3.0; }
};

constexpr std::array<std::uint32_t, 16> xterm_colours = {0x000000, 0xcd0000, 0x00cd00, 0xcdcd00, 0x0000ee, 0xcd00cd,
                                                         0x00cdcd, 0xe5e5e5, 0x7f7f7f, 0xff0000, 0x00ff00, 0xffff00,
                                                         0x5c5cff, 0xff00ff, 0x00ffff, 0xffffff};
constexpr std::array<std::uint32_t, 16> vga_colours = {0x000000, 0xaa0000, 0x00aa00, 0xaa5500, 0x0000aa, 0xaa00aa,
                                                       0x00aaaa, 0xaaaaaa, 0x555555, 0xff5555, 0x55ff55, 0xffff55,
                                                       0x5555ff, 0xff55ff, 0x55ffff, 0xffffff};

Rgb unpack(std::uint32_t rgb) { return {int(rgb >> 16 & 0xFF), int(rgb >> 8 & 0xFF), int(rgb & 0xFF)}; }

// The colour of index `i` of 256.
Rgb indexed(const std::array<std::uint32_t, 16>& sixteen, int i) {
  if (i < 16) return unpack(sixteen[static_cast<std::size_t>(i)]);
  if (i >= 232) {
    const int level = 8 + 10 * (i - 232);
    return {level, level, level};
  }
  const int cube = i - 16;
  const auto level = [](int step) { return step == 0 ? 0 : 55 + 40 * step; };
  return {level(cube / 36), level(cube / 6 % 6), level(cube % 6)};
}

struct Attributes {
  Rgb foreground{255, 255, 255}, background{0, 0, 0};
  bool reverse = false;
};

void apply_sgr(const std::vector<int>& p, const std::array<std::uint32_t, 16>& sixteen, Attributes& attributes) {
  for (std::size_t i = 0; i < p.size(); ++i) {
    const int code = p[i];
    if (code == 0) {
      attributes = Attributes{};
    } else if (code == 7) {
      attributes.reverse = true;
    } else if (code == 27) {
      attributes.reverse = false;
    } else if (code == 39) {
      attributes.foreground = Attributes{}.foreground;
    } else if (code == 49) {
      attributes.background = Attributes{}.background;
    } else if (code == 38 || code == 48) {
      Rgb& target = code == 38 ? attributes.foreground : attributes.background;
      if (i + 4 < p.size() && p[i + 1] == 2) {
        target = {p[i + 2], p[i + 3], p[i + 4]};
        i += 4;
      } else if (i + 2 < p.size() && p[i + 1] == 5) {
        target = indexed(sixteen, p[i + 2]);
        i += 2;
      }
    } else if (code >= 30 && code <= 37) {
      attributes.foreground = indexed(sixteen, code - 30);
    } else if (code >= 90 && code <= 97) {
      attributes.foreground = indexed(sixteen, code - 90 + 8);
    } else if (code >= 40 && code <= 47) {
      attributes.background = indexed(sixteen, code - 40);
    } else if (code >= 100 && code <= 107) {
      attributes.background = indexed(sixteen, code - 100 + 8);
    }
  }
}

// A symbol's ink, 8 x 8 dots, row by row from the top, bit 7 the left dot.
using Ink = std::array<std::uint8_t, 8>;

Ink rows_from(int first, int last, std::uint8_t bits) {
  Ink ink{};
  for (int y = first; y < last; ++y) ink[static_cast<std::size_t>(y)] = bits;
  return ink;
}

Ink quadrants(bool upper_left, bool upper_right, bool lower_left, bool lower_right) {
  Ink ink{};
  for (int y = 0; y < 8; ++y) {
    const bool upper = y < 4;
    ink[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(((upper ? upper_left : lower_left) ? 0xF0 : 0) |
                                                                 ((upper ? upper_right : lower_right) ? 0x0F : 0));
  }
  return ink;
}

// Lines from the cell's middle to its edges, one dot wide (two when heavy).
Ink arms(bool left, bool right, bool up, bool down, bool heavy) {
  Ink ink{};
  const std::uint8_t across = heavy ? 0x18 : 0x08;
  for (int y = 0; y < 8; ++y) {
    if ((up && y <= 4) || (down && y >= 4)) ink[static_cast<std::size_t>(y)] |= across;
  }
  const std::uint8_t row =
      static_cast<std::uint8_t>((left ? 0xF8 : 0) | (right ? 0x0F : 0) | (left || right ? 0x08 : 0));
  ink[4] |= row;
  if (heavy) ink[3] |= row;
  return ink;
}

// The ink of the block elements, shades and the line drawings libchafa
// draws with; false for a symbol it never prints.
bool ink_of(char32_t c, Ink& ink) {
  if (c == U' ') {
    ink = Ink{};
  } else if (c == U'\u2588') {
    ink = rows_from(0, 8, 0xFF);
  } else if (c == U'\u2580') {
    ink = rows_from(0, 4, 0xFF);
  } else if (c >= U'\u2581' && c <= U'\u2587') {
    ink = rows_from(8 - static_cast<int>(c - U'\u2580'), 8, 0xFF);
  } else if (c >= U'\u2589' && c <= U'\u258F') {
    const int width = 8 - static_cast<int>(c - U'\u2588');
    ink = rows_from(0, 8, static_cast<std::uint8_t>(0xFF00 >> width));
  } else if (c == U'\u2590') {
    ink = rows_from(0, 8, 0x0F);
  } else if (c == U'\u2594') {
    ink = rows_from(0, 1, 0xFF);
  } else if (c == U'\u2595') {
    ink = rows_from(0, 8, 0x01);
  } else if (c >= U'\u2591' && c <= U'\u2593') {
    // Light, medium and dark shade: a quarter, a half, three quarters.
    static constexpr std::array<Ink, 3> shades = {Ink{0x88, 0x22, 0x88, 0x22, 0x88, 0x22, 0x88, 0x22},
                                                  Ink{0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55},
                                                  Ink{0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD, 0x77, 0xDD}};
    ink = shades[c - U'\u2591'];
  } else if (c >= U'\u2596' && c <= U'\u259F') {
    // Quadrants: upper left, upper right, lower left, lower right.
    static constexpr std::array<std::uint8_t, 10> sets = {0b0010, 0b0001, 0b1000, 0b1011, 0b1001,
                                                          0b1110, 0b1101, 0b0100, 0b0110, 0b0111};
    const std::uint8_t set = sets[c - U'\u2596'];
    ink = quadrants(set & 8, set & 4, set & 2, set & 1);
  } else {
    // The light and heavy lines and their joins: left, right, up, down.
    struct Line {
      char32_t symbol;
      std::uint8_t arms;
      bool heavy;
    };
    static constexpr std::array<Line, 26> lines = {
        {{U'\u2500', 0b1100, false}, {U'\u2501', 0b1100, true}, {U'\u2502', 0b0011, false}, {U'\u2503', 0b0011, true},
         {U'\u250C', 0b0101, false}, {U'\u250F', 0b0101, true}, {U'\u2510', 0b1001, false}, {U'\u2513', 0b1001, true},
         {U'\u2514', 0b0110, false}, {U'\u2517', 0b0110, true}, {U'\u2518', 0b1010, false}, {U'\u251B', 0b1010, true},
         {U'\u251C', 0b0111, false}, {U'\u2523', 0b0111, true}, {U'\u2524', 0b1011, false}, {U'\u252B', 0b1011, true},
         {U'\u252C', 0b1101, false}, {U'\u2533', 0b1101, true}, {U'\u2534', 0b1110, false}, {U'\u253B', 0b1110, true},
         {U'\u253C', 0b1111, false}, {U'\u254B', 0b1111, true}, {U'\u2574', 0b1000, false}, {U'\u2575', 0b0010, false},
         {U'\u2576', 0b0100, false}, {U'\u2577', 0b0001, false}}};
    for (const Line& line : lines) {
      if (line.symbol == c) {
        ink = arms(line.arms & 8, line.arms & 4, line.arms & 2, line.arms & 1, line.heavy);
        return true;
      }
    }
    return false;
  }
  return true;
}

// One cell as the terminal shows it.
struct Cell {
  Rgb foreground, background;
  Ink ink{};
  double level() const {
    int dots = 0;
    for (const std::uint8_t row : ink) dots += __builtin_popcount(row);
    return background.gray() + (foreground.gray() - background.gray()) * dots / 64.0;
  }
};

char32_t decode(std::string_view bytes) {
  const auto byte = [&](std::size_t i) { return static_cast<char32_t>(static_cast<unsigned char>(bytes[i])); };
  if (bytes.size() == 1) return byte(0);
  if (bytes.size() == 2) return (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F);
  if (bytes.size() == 3) return (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F);
  return U'?';
}

using Pane = std::vector<std::vector<Cell>>;

Pane read_pane(std::istream& in, const std::array<std::uint32_t, 16>& sixteen, int& unknown) {
  Pane pane;
  std::string line;
  // Attributes carry over from one row to the next, as in the terminal.
  Attributes attributes;
  while (std::getline(in, line)) {
    std::vector<Cell>& row = pane.emplace_back();
    for (std::size_t i = 0; i < line.size();) {
      if (line[i] == '\033' && i + 1 < line.size() && line[i + 1] == '[') {
        const std::size_t end = line.find_first_of("ABCDEFGHJKSTfmhlsu", i + 2);
        if (end == std::string::npos) break;
        if (line[end] == 'm') apply_sgr(parameters_of(line.substr(i + 2, end - i - 2)), sixteen, attributes);
        i = end + 1;
        continue;
      }
      std::size_t next = i + 1;
      while (next < line.size() && (static_cast<unsigned char>(line[next]) & 0xC0) == 0x80) ++next;
      Cell cell;
      cell.foreground = attributes.reverse ? attributes.background : attributes.foreground;
      cell.background = attributes.reverse ? attributes.foreground : attributes.background;
      const char32_t symbol = decode(std::string_view(line).substr(i, next - i));
      if (!ink_of(symbol, cell.ink)) {
        // Text, or a symbol drawn as a line across.
        if (symbol > U'~') ++unknown;
        cell.ink = rows_from(4, 5, 0xFF);
      }
      row.push_back(cell);
      i = next;
    }
  }
  return pane;
}

int ramp(const Pane& pane, int first_row, int rows, int columns) {
  // The picture the pass leaves of the ramp: column x at x * 255 / 319, the
  // outer columns black.
  std::vector<double> picture(320);
  for (int x = 1; x < 319; ++x) picture[static_cast<std::size_t>(x)] = x * 255 / 319;
  double error = 0;
  std::set<long> levels;
  for (int column = 1; column < columns - 1; ++column) {
    double sum = 0;
    for (int row = first_row; row < first_row + rows - 2; ++row) {
      const std::size_t r = static_cast<std::size_t>(row), c = static_cast<std::size_t>(column);
      const Cell cell = r < pane.size() && c < pane[r].size() ? pane[r][c] : Cell{};
      sum += cell.level();
      levels.insert(std::lround(cell.level()));
    }
    const double shown = sum / (rows - 2);
    // The ramp's mean over the pixels the column covers.
    const double from = 320.0 * column / columns, to = 320.0 * (column + 1) / columns;
    double expected = 0;
    for (int x = 0; x < 320; ++x) {
      const double overlap = std::min<double>(x + 1, to) - std::max<double>(x, from);
      if (overlap > 0) expected += overlap * picture[static_cast<std::size_t>(x)];
    }
    expected /= to - from;
    error += std::abs(shown - expected);
  }
  std::printf("%.1f %zu\n", error / (columns - 2), levels.size());
  return 0;
}

int ppm(const Pane& pane) {
  std::size_t width = 0;
  for (const auto& row : pane) width = std::max(width, row.size());
  std::printf("P6\n%zu %zu\n255\n", width * 8, pane.size() * 16);
  for (const auto& row : pane) {
    for (int y = 0; y < 16; ++y) {
      for (std::size_t c = 0; c < width; ++c) {
        const Cell cell = c < row.size() ? row[c] : Cell{};
        for (int x = 0; x < 8; ++x) {
          const bool ink = (cell.ink[static_cast<std::size_t>(y / 2)] >> (7 - x) & 1) != 0;
          const Rgb& colour = ink ? cell.foreground : cell.background;
          std::putchar(colour.r);
          std::putchar(colour.g);
          std::putchar(colour.b);
        }
      }
    }
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() < 2 || (args[0] != "xterm" && args[0] != "vga") ||
      !((args[1] == "ramp" && args.size() == 5) || (args[1] == "ppm" && args.size() == 2))) {
    std::fprintf(stderr, "usage: pane_picture xterm|vga ramp FIRST_ROW ROWS COLUMNS | ppm\n");
    return 2;
  }
  int unknown = 0;
  const Pane pane = read_pane(std::cin, args[0] == "vga" ? vga_colours : xterm_colours, unknown);
  if (unknown > 0) std::fprintf(stderr, "pane_picture: %d cells of symbols it does not know\n", unknown);
  if (args[1] == "ppm") return ppm(pane);
  return ramp(pane, std::stoi(args[2]) - 1, std::stoi(args[3]), std::stoi(args[4]));
}
