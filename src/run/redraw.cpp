#include <algorithm>

#include "dos/video.hpp"
#include "run/picture_steps.hpp"

namespace convolver {

void redraw_result(std::int16_t width, std::int16_t height, const ResultImage& result) {
  // What set-colour and plot-pixel would do for each pixel in turn, written
  // straight into the display memory: a plot outside the screen draws nothing,
  // and the drawing colour is left at the last pixel's.
  Screen& screen = screen_memory();
  const int columns = std::min<int>(width, screen_width);
  const int rows = std::min<int>(height, screen_height);
  for (int y = 0; y < rows; ++y) {
    for (int x = 0; x < columns; ++x) screen.pixels[pixel_offset(x, y)] = result.at(x, y);
  }
  if (columns > 0 && rows > 0) set_colour(result.at(columns - 1, rows - 1));
  refresh_display();
}

}  // namespace convolver
