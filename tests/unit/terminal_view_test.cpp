// The terminal view's choices from what the environment and the terminal
// report: its colours and the palette it takes them from, and a picture size that stays within what a real
// terminal shows whatever size it claims.

#include <gtest/gtest.h>

#include <array>
#include <string>
#include <utility>

#include "display/terminal/canvas_size.hpp"
#include "display/terminal/terminal_colours.hpp"
#include "display/terminal/terminal_palette.hpp"

namespace convolver {
namespace {

struct ColourCase {
  const char* setting;
  const char* colorterm;
  const char* term;
  TerminalColours expected;
};

TEST(TerminalColours, FromTheSettingThenColortermThenTheTerminalsName) {
  using enum TerminalColours;
  const ColourCase cases[] = {
      {nullptr, "truecolor", "xterm", direct},
      {nullptr, "24bit", "screen", direct},
      {nullptr, nullptr, "xterm-direct", direct},
      // libchafa's database calls this one direct: only COLORTERM says so.
      {nullptr, nullptr, "xterm-256color", indexed_256},
      {nullptr, "yes", "tmux-256color", indexed_256},
      {nullptr, nullptr, "xterm", indexed_16},
      {nullptr, nullptr, "linux", indexed_16},
      {nullptr, nullptr, "screen", indexed_16},
      {nullptr, nullptr, "screen.xterm-new", indexed_16},
      {nullptr, nullptr, "tmux", indexed_16},
      {nullptr, nullptr, "rxvt-unicode", indexed_16},
      {nullptr, nullptr, "xterm-16color", indexed_16},
      {nullptr, nullptr, "vt100", none},
      {nullptr, nullptr, "vt220", none},
      {nullptr, nullptr, "xterm-mono", none},
      {nullptr, nullptr, "wy50", none},
      {nullptr, nullptr, nullptr, none},
      {"truecolor", nullptr, "vt100", direct},
      {"256", "truecolor", "xterm", indexed_256},
      {"16", "truecolor", "xterm-256color", indexed_16},
      {"none", "truecolor", "xterm-256color", none},
  };
  for (const ColourCase& c : cases) {
    const ColourChoice choice = choose_terminal_colours(c.setting, c.colorterm, c.term);
    EXPECT_EQ(choice.colours, c.expected)
        << (c.setting ? c.setting : "-") << " " << (c.colorterm ? c.colorterm : "-") << " " << (c.term ? c.term : "-");
    EXPECT_EQ(choice.remark, "");
  }
}

TEST(TerminalColours, ASettingNotUnderstoodIsGuessedAndSaidSo) {
  const ColourChoice choice = choose_terminal_colours("millions", nullptr, "xterm-256color");
  EXPECT_EQ(choice.colours, TerminalColours::indexed_256);
  EXPECT_EQ(choice.remark,
            "CONVOLVER_TERMINAL_COLORS=millions is not truecolor, 256, 16 or none; the colours are guessed from TERM "
            "and COLORTERM");
}

TEST(TerminalColours, ReverseVideoOnTheVt100AndItsSuccessorsAndOnColourTerminals) {
  const std::pair<const char*, bool> cases[] = {
      {"vt100", true}, {"vt220", true}, {"vt420", true}, {"xterm-mono", true}, {"linux-m", true},
      {"xterm", true}, {"vt52", false}, {"wy50", false}, {"adm3a", false},     {nullptr, false},
  };
  for (const auto& [term, expected] : cases) {
    EXPECT_EQ(choose_terminal_colours(nullptr, nullptr, term).reverse_video, expected) << (term ? term : "-");
    // The setting changes the colours, not what the terminal takes.
    EXPECT_EQ(choose_terminal_colours("none", nullptr, term).reverse_video, expected) << (term ? term : "-");
  }
}

TEST(TerminalPalette, TheConsolesShowTheVgaColoursAndTheRestXtermsDefaults) {
  using enum TerminalPalette;
  const std::pair<const char*, TerminalPalette> cases[] = {
      {"linux", vga},   {"linux-16color", vga}, {"cons25", vga},          {"pcansi", vga},  {"ansi", vga},
      {"xterm", xterm}, {"screen", xterm},      {"tmux-256color", xterm}, {"vt220", xterm}, {nullptr, xterm},
  };
  for (const auto& [term, expected] : cases) EXPECT_EQ(palette_for_term(term), expected) << (term ? term : "-");
}

// libchafa's table has the grays 0, 64, 192 and 255 where the terminal shows
// its black, dark gray, light gray and white.
TEST(TerminalPalette, EachGrayOfTheTerminalLandsOnLibchafasInItsPlace) {
  const struct {
    TerminalPalette palette;
    std::array<int, 4> grays;
  } palettes[] = {{TerminalPalette::xterm, {0, 127, 229, 255}}, {TerminalPalette::vga, {0, 85, 170, 255}}};
  for (const auto& [palette, grays] : palettes) {
    const ChannelLevels levels = libchafa_levels(palette);
    const std::array<int, 4> libchafa = {0, 64, 192, 255};
    for (std::size_t i = 0; i < grays.size(); ++i) EXPECT_EQ(levels[static_cast<std::size_t>(grays[i])], libchafa[i]);
    // Between them, in the same proportion, never going back.
    for (std::size_t level = 1; level < levels.size(); ++level) EXPECT_LE(levels[level - 1], levels[level]);
    const std::size_t half_way = static_cast<std::size_t>((grays[1] + grays[2]) / 2);
    EXPECT_NEAR(levels[half_way], 128, 1);
  }
  EXPECT_EQ(unchanged_levels()[0], 0);
  EXPECT_EQ(unchanged_levels()[200], 200);
}

struct SizeCase {
  TerminalSize terminal;
  TerminalGraphics graphics;
  CanvasSize expected;
};

TEST(CanvasSize, FitsTheFourByThreePictureWithinWhatARealTerminalShows) {
  using enum TerminalGraphics;
  const SizeCase cases[] = {
      // 80 x 30 cells of unknown size, twice as tall as wide: 28 rows.
      {{80, 30, 0, 0}, symbols, {75, 28, 0, 0, symbols}},
      {{80, 30, 0, 0}, sixels, {75, 28, 0, 0, symbols}},
      // Too few cells.
      {{3, 30, 0, 0}, symbols, {0, 0, 0, 0, symbols}},
      {{80, 5, 0, 0}, symbols, {0, 0, 0, 0, symbols}},
      // Cells of 10 x 20 pixels: graphics where the terminal has them, the
      // cell shape for symbols elsewhere.
      {{80, 30, 800, 600}, sixels, {75, 28, 10, 20, sixels}},
      {{80, 30, 800, 600}, kitty, {75, 28, 4, 8, kitty}},  // sent in at most 320 x 240 pixels
      {{80, 30, 800, 600}, symbols, {75, 28, 0, 0, symbols}},
      // Square cells.
      {{200, 60, 2000, 600}, symbols, {77, 58, 0, 0, symbols}},
      // Sixels at most as large as a 4K screen; kitty gets the same cells
      // and scales the picture to them itself.
      {{1000, 500, 10000, 10000}, sixels, {288, 108, 10, 20, sixels}},
      {{1000, 500, 10000, 10000}, kitty, {288, 108, 1, 2, kitty}},
      // Hostile sizes: 65535 cells, or 65535 pixels, either way.
      {{65535, 65535, 0, 0}, symbols, {320, 120, 0, 0, symbols}},
      {{65535, 65535, 65535, 65535}, sixels, {320, 120, 0, 0, symbols}},  // cells of one pixel
      {{80, 24, 65535, 65535}, kitty, {59, 22, 0, 0, symbols}},           // cells of 819 x 2730 pixels
      {{4, 6, 65535, 65535}, kitty, {4, 2, 0, 0, symbols}},
  };
  for (const SizeCase& c : cases) {
    const CanvasSize canvas = fit_canvas(c.terminal, c.graphics);
    const auto size = [](const CanvasSize& s) {
      return std::to_string(s.columns) + " x " + std::to_string(s.rows) + " cells of " + std::to_string(s.cell_width) +
             " x " + std::to_string(s.cell_height) + ", graphics " + std::to_string(static_cast<int>(s.graphics));
    };
    EXPECT_EQ(size(canvas), size(c.expected))
        << "terminal of " << c.terminal.columns << " x " << c.terminal.rows << " cells, " << c.terminal.width_pixels
        << " x " << c.terminal.height_pixels << " pixels";
  }
}

}  // namespace
}  // namespace convolver
