#include "run/redraw.hpp"

#include <algorithm>
#include <array>
#include <cstring>

#include "convolve/result_strip.hpp"
#include "dos/machine.hpp"
#include "dos/video.hpp"

namespace convolver {
namespace {

// Copies the block of 16 x 16 pixels at (x0, y0) from the result's columns
// to the screen's rows, turned around in vector registers.
void redraw_block(const ResultImage& result, int x0, int y0, Screen& screen) {
  std::array<ByteLanes, strip_rows> block;
  for (int i = 0; i < strip_rows; ++i) {
    ByteLanes& column = block[static_cast<std::size_t>(i)];
    std::memcpy(&column, &result.columns[ResultImage::index(x0 + i, y0)], sizeof column);
  }
  transpose_block(block);
  for (int j = 0; j < strip_rows; ++j) {
    const ByteLanes& row = block[static_cast<std::size_t>(j)];
    std::memcpy(&screen.pixels[pixel_offset(x0, y0 + j)], &row, sizeof row);
  }
}

}  // namespace

void redraw_result(Machine& machine, std::int16_t width, std::int16_t height, const ResultImage& result) {
  // What set-colour and plot-pixel would do for each pixel in turn, written
  // straight into the display memory: a plot outside the screen draws nothing,
  // and the drawing colour is left at the last pixel's.
  Video& video = machine.video;
  Screen& screen = video.screen;
  const int columns = std::min<int>(width, screen_width);
  const int rows = std::min<int>(height, screen_height);
  if (columns >= strip_rows && rows >= strip_rows) {
    // Whole blocks; the last in each direction may overlap the one before
    // and writes the same values again.
    for (int step_y = 0; step_y < rows; step_y += strip_rows) {
      const int y0 = std::min(step_y, rows - strip_rows);
      for (int step_x = 0; step_x < columns; step_x += strip_rows) {
        redraw_block(result, std::min(step_x, columns - strip_rows), y0, screen);
      }
    }
  } else {
    for (int y = 0; y < rows; ++y) {
      for (int x = 0; x < columns; ++x) screen.pixels[pixel_offset(x, y)] = result.at(x, y);
    }
  }
  if (columns > 0 && rows > 0) set_colour(video, result.at(columns - 1, rows - 1));
  refresh_display(video);
}

}  // namespace convolver
