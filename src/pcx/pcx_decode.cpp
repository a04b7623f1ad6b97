#include "pcx/pcx_decode.hpp"

#include <algorithm>
#include <limits>

namespace convolver {
namespace {

// The longest run a code gives.
constexpr std::uint64_t longest_run = 0x3F;

// Takes the codes of a line's dropped part (past the columns shown) that the
// source holds already, as long as the line cannot end within them, and
// returns the column after them. Nothing is stored, so each code costs only
// its count; this is the bulk of a picture wider than the screen.
std::uint64_t skip_dropped(ByteSource& source, std::uint64_t column, std::uint64_t line_end) {
  const std::span<const std::uint8_t> bytes = source.buffered();
  std::size_t taken = 0;
  // A run's value byte must be held too; the last code before the line's end
  // is left to the caller, which takes the run on into the next line.
  while (taken + 1 < bytes.size() && column + longest_run < line_end) {
    const std::uint8_t code = bytes[taken];
    const bool run = (code & 0xC0) == 0xC0;
    column += run ? code & longest_run : 1;
    taken += run ? 2 : 1;
  }
  source.take(taken);
  return column;
}

}  // namespace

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
  const std::uint64_t line_end = line_length == 0 ? std::numeric_limits<std::uint64_t>::max() : line_length;
  std::uint8_t* line = screen.pixels.data() + pixel_offset(x, y);
  for (;;) {
    if (column >= static_cast<std::uint64_t>(columns)) column = skip_dropped(source, column, line_end);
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
