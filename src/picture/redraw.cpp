/*
 * Draws a result pixel by pixel, setting the colour before each plot, and refreshes the display
 * once at the end.
 */
#include "picture/picture.hpp"

#include "platform/video.hpp"

namespace convolver {

void redraw_result(std::int16_t width, std::int16_t height, const ResultImage& result) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      set_colour(result.at(x, y));
      plot_pixel(x, y);
    }
  }
  refresh_display();
}

}  // namespace convolver
