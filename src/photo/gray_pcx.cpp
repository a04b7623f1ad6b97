/*
 * Builds a whole PCX file in memory: the header, then the rows of levels encoded from top to
 * bottom, then the gray palette. The buffer starts at its worst-case size, `used` marks where the
 * next byte goes, and the last resize cuts off the tail that was not needed.
 */
#include "photo/gray_pcx.hpp"

#include <span>

#include "pcx/pcx_header.hpp"
#include "pcx/pcx_write.hpp"

namespace convolver {

std::vector<std::uint8_t> gray_pcx(const GrayLevels& levels) {
  PcxHeader header;
  header.manufacturer = pcx_manufacturer;
  header.version = pcx_version;
  header.encoding = pcx_rle_encoding;
  header.bits_per_pixel = 8;
  // PCX limits are inclusive, so 320 columns end at 319.
  header.xmax = screen_width - 1;
  header.ymax = screen_height - 1;
  header.horizontal_resolution = screen_width;
  header.vertical_resolution = screen_height;
  header.planes = 1;
  header.bytes_per_line = screen_width;
  header.palette_interpretation = 1;
  const auto header_bytes = format_pcx_header(header);

  std::vector<std::uint8_t> file(pcx_header_size + screen_height * max_encoded_row_size(screen_width) +
                                 pcx_trailer_size);
  std::copy(header_bytes.begin(), header_bytes.end(), file.begin());
  std::size_t used = pcx_header_size;
  for (int y = 0; y < screen_height; ++y) {
    const auto row = std::span(levels).subspan(pixel_offset(0, y), screen_width);
    // The target span allows the worst case, but `used` grows only by the bytes written, so
    // encoded rows lie back to back.
    used += encode_pcx_row(row, std::span(file).subspan(used, max_encoded_row_size(screen_width)));
  }
  file[used++] = pcx_marker_8bit;
  for (int level = 0; level < 256; ++level) {
    for (int component = 0; component < 3; ++component) file[used++] = static_cast<std::uint8_t>(level);
  }
  file.resize(used);
  return file;
}

}  // namespace convolver
