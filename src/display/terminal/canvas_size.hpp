#pragma once
// The size of the terminal view's picture, in cells and, for sixel and kitty
// graphics, in pixels. A terminal reports its size itself, and any size up
// to 65535 is possible: the picture is bounded to what a real terminal can
// show, computed without overflow, and drawn in symbols when the reported
// pixel sizes give cells no font has.

#include <cstdint>

namespace convolver {

struct TerminalSize {
  std::uint16_t columns = 0, rows = 0;
  std::uint16_t width_pixels = 0, height_pixels = 0;  // 0 when not reported
};

enum class TerminalGraphics { symbols, sixels, kitty };

struct CanvasSize {
  int columns = 0, rows = 0;
  // With pixel graphics: the pixels drawn for one cell; both 0 for symbols.
  int cell_width = 0, cell_height = 0;
  TerminalGraphics graphics = TerminalGraphics::symbols;
};

// Rows kept free under the picture: the messages' line and one more.
inline constexpr int rows_for_text = 2;
// The fewest cells, across and down, a picture takes.
inline constexpr int smallest_picture_cells = 4;

// The largest picture with the 4:3 shape of the screen that fits `terminal`
// above the rows kept for text, in the terminal's `graphics` when the cell
// size is believable, else in symbols. Columns and rows are 0 when the
// terminal is too small.
CanvasSize fit_canvas(const TerminalSize& terminal, TerminalGraphics graphics);

}  // namespace convolver
