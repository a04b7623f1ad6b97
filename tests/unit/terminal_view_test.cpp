// The terminal view's choices from what the environment and the terminal
// report: its colours, and a picture size that stays within what a real
// terminal shows whatever size it claims.

#include <gtest/gtest.h>

#include "display/terminal/canvas_size.hpp"
#include "display/terminal/terminal_colours.hpp"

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

struct SizeCase {
  TerminalSize terminal;
  bool pixel_graphics;
  CanvasSize expected;
};

TEST(CanvasSize, FitsTheFourByThreePictureWithinWhatARealTerminalShows) {
  const SizeCase cases[] = {
      // 80 x 30 cells of unknown size, twice as tall as wide: 28 rows.
      {{80, 30, 0, 0}, false, {75, 28, 0, 0}},
      // Too few cells.
      {{3, 30, 0, 0}, false, {0, 0, 0, 0}},
      {{80, 5, 0, 0}, false, {0, 0, 0, 0}},
      // Cells of 10 x 20 pixels: graphics where the terminal has them, the
      // cell shape for symbols elsewhere.
      {{80, 30, 800, 600}, true, {75, 28, 10, 20}},
      {{80, 30, 800, 600}, false, {75, 28, 0, 0}},
      // Square cells.
      {{200, 60, 2000, 600}, false, {77, 58, 0, 0}},
      // Graphics at most three times the shown picture: 960 x 720 pixels.
      {{1000, 500, 10000, 10000}, true, {96, 36, 10, 20}},
      // Hostile sizes: 65535 cells, or 65535 pixels, either way.
      {{65535, 65535, 0, 0}, false, {320, 120, 0, 0}},
      {{65535, 65535, 65535, 65535}, true, {320, 120, 0, 0}},  // cells of one pixel: symbols
      {{80, 24, 65535, 65535}, true, {59, 22, 0, 0}},          // cells of 819 x 2730 pixels: symbols
      {{4, 6, 65535, 65535}, true, {4, 2, 0, 0}},
  };
  for (const SizeCase& c : cases) {
    const CanvasSize canvas = fit_canvas(c.terminal, c.pixel_graphics);
    EXPECT_EQ(canvas.columns, c.expected.columns) << c.terminal.columns << " x " << c.terminal.rows;
    EXPECT_EQ(canvas.rows, c.expected.rows) << c.terminal.columns << " x " << c.terminal.rows;
    EXPECT_EQ(canvas.cell_width, c.expected.cell_width) << c.terminal.columns << " x " << c.terminal.rows;
    EXPECT_EQ(canvas.cell_height, c.expected.cell_height) << c.terminal.columns << " x " << c.terminal.rows;
  }
}

}  // namespace
}  // namespace convolver
