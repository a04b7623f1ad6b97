#include "display/terminal/canvas_size.hpp"

#include <algorithm>

namespace convolver {
namespace {

// Mode 13h filled a 4:3 monitor.
constexpr std::int64_t shape_width = 4;
constexpr std::int64_t shape_height = 3;
// Symbols: one cell for each pixel of the 320 x 240 shown picture is the
// most that adds detail.
constexpr int most_symbol_columns = 320;
constexpr int most_symbol_rows = 240;
// Sixels are shown pixel for pixel: at most what a 4K screen has.
constexpr std::int64_t most_screen_width = 3840;
constexpr std::int64_t most_screen_height = 2160;
// Kitty scales a picture to the cells it is given, so it is sent at most at
// the shown picture's own 320 x 240 pixels, which carry all there is: each
// picture goes whole, at 4 bytes a pixel.
constexpr std::int64_t most_kitty_width = 320;
constexpr std::int64_t most_kitty_height = 240;
// The cells of real fonts, from the smallest readable to the largest on a
// high-density screen.
constexpr int smallest_cell_width = 2, largest_cell_width = 128;
constexpr int smallest_cell_height = 4, largest_cell_height = 256;

std::int64_t rounded_division(std::int64_t numerator, std::int64_t denominator) {
  return (numerator + denominator / 2) / denominator;
}

}  // namespace

CanvasSize fit_canvas(const TerminalSize& terminal, TerminalGraphics graphics) {
  CanvasSize canvas;
  if (terminal.columns < smallest_picture_cells || terminal.rows < smallest_picture_cells + rows_for_text)
    return canvas;

  // Cells are about twice as tall as wide when the terminal does not say.
  std::int64_t cell_width = 1, cell_height = 2;
  bool believable = false;
  if (terminal.width_pixels != 0 && terminal.height_pixels != 0) {
    const int width = terminal.width_pixels / terminal.columns;
    const int height = terminal.height_pixels / terminal.rows;
    believable = width >= smallest_cell_width && width <= largest_cell_width && height >= smallest_cell_height &&
                 height <= largest_cell_height;
    if (believable) {
      cell_width = width;
      cell_height = height;
    }
  }
  if (!believable) graphics = TerminalGraphics::symbols;

  std::int64_t columns = terminal.columns;
  std::int64_t rows = terminal.rows - rows_for_text;
  if (graphics == TerminalGraphics::symbols) {
    columns = std::min<std::int64_t>(columns, most_symbol_columns);
    rows = std::min<std::int64_t>(rows, most_symbol_rows);
  } else {
    columns = std::min(columns, most_screen_width / cell_width);
    rows = std::min(rows, most_screen_height / cell_height);
  }
  // The 4:3 shape in the terminal's own units: columns x cell_width across,
  // rows x cell_height down. Every product stays far below 2^63.
  if (columns * cell_width * shape_height > rows * cell_height * shape_width) {
    columns = rounded_division(rows * cell_height * shape_width, cell_width * shape_height);
  } else {
    rows = rounded_division(columns * cell_width * shape_height, cell_height * shape_width);
  }
  columns = std::max<std::int64_t>(columns, 1);
  rows = std::max<std::int64_t>(rows, 1);
  canvas.columns = static_cast<int>(columns);
  canvas.rows = static_cast<int>(rows);
  canvas.graphics = graphics;
  if (graphics == TerminalGraphics::symbols) return canvas;

  if (graphics == TerminalGraphics::kitty) {
    // Fewer pixels for each cell, in the same proportion across and down.
    const std::int64_t width = columns * cell_width, height = rows * cell_height;
    if (width * most_kitty_height > height * most_kitty_width) {
      if (width > most_kitty_width) {
        cell_height = std::max<std::int64_t>(1, cell_height * most_kitty_width / width);
        cell_width = std::max<std::int64_t>(1, cell_width * most_kitty_width / width);
      }
    } else if (height > most_kitty_height) {
      cell_width = std::max<std::int64_t>(1, cell_width * most_kitty_height / height);
      cell_height = std::max<std::int64_t>(1, cell_height * most_kitty_height / height);
    }
  }
  canvas.cell_width = static_cast<int>(cell_width);
  canvas.cell_height = static_cast<int>(cell_height);
  return canvas;
}

}  // namespace convolver
