#include "platform/pcx_decode.hpp"

#include <algorithm>

namespace convolver {

void decode_pcx_image(ByteSource& source, const PcxHeader& header, int x, int y, Screen& screen) {
  const int width = header.width();
  const int height = header.height();
  const int columns = std::max(0, x + width > screen_width ? screen_width - x : width);
  const int rows = std::max(0, y + height > screen_height ? screen_height - y : height);
  // The kit only ever places a picture inside the screen.
  if (x < 0 || y < 0 || rows == 0) return;

  // A wide column counter: with a bytes-per-line of 0 no line ever ends.
  const std::uint64_t line_length = header.bytes_per_line;
  std::uint64_t column = 0;
  int row = 0;
  std::uint8_t* line = screen.pixels.data() + pixel_offset(x, y);
  for (;;) {
    const int code = source.next();
    if (code < 0) return;
    int count = 1;
    int value = code;
    if ((code & 0xC0) == 0xC0) {
      count = code & 0x3F;
      value = source.next();
      if (value < 0) return;
    }
    for (; count > 0; --count) {
      if (column < static_cast<std::uint64_t>(columns)) line[column] = static_cast<std::uint8_t>(value);
      if (++column == line_length) {
        column = 0;
        if (++row == rows) return;
        line += screen_width;
      }
    }
  }
}

}  // namespace convolver
