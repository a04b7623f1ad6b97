/*
 * Gathers the header, the encoded rows and the palette trailer in the caller's buffer, passing it
 * to the sink when the next row might not fit. `used` counts the bytes gathered since the last
 * block, and each row is encoded straight behind them, so a longest row must be free before each
 * encode. A refused block ends the save, and blocks already handed over stay with the sink.
 */
#include "pcx/pcx_write.hpp"

#include <algorithm>
#include <cassert>

namespace convolver {
namespace {

PcxHeader saved_header(PixelArea area) {
  PcxHeader header;
  header.manufacturer = pcx_manufacturer;
  header.version = pcx_version;
  header.encoding = pcx_rle_encoding;
  header.bits_per_pixel = 8;
  header.xmin = static_cast<std::uint16_t>(area.left);
  header.ymin = static_cast<std::uint16_t>(area.top);
  header.xmax = static_cast<std::uint16_t>(area.right);
  header.ymax = static_cast<std::uint16_t>(area.bottom);
  header.horizontal_resolution = screen_width;
  header.vertical_resolution = screen_height;
  header.planes = 1;
  // Corners are inclusive, hence the 1: columns 0 to 319 give 320. An odd width gets no padding
  // byte.
  header.bytes_per_line = static_cast<std::uint16_t>(area.right - area.left + 1);
  header.palette_interpretation = 1;
  return header;
}

void put_trailer(const Palette& colours, std::span<std::uint8_t, pcx_trailer_size> trailer) {
  trailer[0] = pcx_marker_8bit;
  for (std::size_t entry = 0; entry < colours.size(); ++entry) {
    // The largest 6-bit value, 63, becomes 252.
    trailer[1 + 3 * entry] = static_cast<std::uint8_t>(colours[entry].red << 2);
    trailer[2 + 3 * entry] = static_cast<std::uint8_t>(colours[entry].green << 2);
    trailer[3 + 3 * entry] = static_cast<std::uint8_t>(colours[entry].blue << 2);
  }
}

}  // namespace

bool write_pcx(const Screen& screen, PixelArea area, std::span<std::uint8_t> buffer, ByteSink& sink) {
  assert(buffer.size() >= pcx_min_gather_buffer);
  const auto width = static_cast<std::size_t>(area.right - area.left + 1);
  const std::size_t row_reserve = max_encoded_row_size(width);

  const auto header = format_pcx_header(saved_header(area));
  std::copy(header.begin(), header.end(), buffer.begin());
  std::size_t used = header.size();
  for (int y = area.top; y <= area.bottom; ++y) {
    const auto row = std::span(screen.pixels).subspan(pixel_offset(area.left, y), width);
    used += encode_pcx_row(row, buffer.subspan(used));
    // The last row stays in the buffer even when little room is left, so that the trailer can
    // share its block.
    if (buffer.size() - used <= row_reserve && y < area.bottom) {
      if (!sink.write(buffer.first(used))) return false;
      used = 0;
    }
  }
  if (buffer.size() - used < pcx_trailer_size) {
    if (!sink.write(buffer.first(used))) return false;
    used = 0;
  }
  put_trailer(screen.colours, buffer.subspan(used).first<pcx_trailer_size>());
  return sink.write(buffer.first(used + pcx_trailer_size));
}

}  // namespace convolver
