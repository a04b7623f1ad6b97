/*
 * Builds a gray 8-bit PCX file of a chosen size wholly in memory, as header, run-length coded
 * rows, marker and palette in that order, then writes it out in one call.
 */
#include "large_picture.hpp"

#include <cstdio>

#include "pcx/pcx_header.hpp"
#include "pcx/pcx_write.hpp"

namespace convolver {

std::vector<std::uint8_t> make_large_picture(int width, int height) {
  PcxHeader header;
  header.manufacturer = pcx_manufacturer;
  header.version = pcx_version;
  header.encoding = pcx_rle_encoding;
  header.bits_per_pixel = 8;
  // PCX limits are inclusive: a width of 4000 is stored as 3999.
  header.xmax = static_cast<std::uint16_t>(width - 1);
  header.ymax = static_cast<std::uint16_t>(height - 1);
  header.planes = 1;
  header.bytes_per_line = static_cast<std::uint16_t>(width);
  header.palette_interpretation = 1;
  const auto header_bytes = format_pcx_header(header);
  std::vector<std::uint8_t> file(header_bytes.begin(), header_bytes.end());

  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  std::vector<std::uint8_t> encoded(max_encoded_row_size(row.size()));
  for (int y = 0; y < height; ++y) {
    // 31 is odd, so the lowest bit flips at each step in x and no two neighbours in a row are
    // equal: row 0 starts 0, 31, 62.
    for (int x = 0; x < width; ++x) row[static_cast<std::size_t>(x)] = static_cast<std::uint8_t>((x * 31) ^ (y * 17));
    const std::size_t length = encode_pcx_row(row, encoded);
    file.insert(file.end(), encoded.begin(), encoded.begin() + static_cast<std::ptrdiff_t>(length));
  }
  file.push_back(pcx_marker_8bit);
  for (int entry = 0; entry < 256; ++entry) file.insert(file.end(), 3, static_cast<std::uint8_t>(entry));
  return file;
}

bool write_large_picture(int width, int height, const char* file_name) {
  const std::vector<std::uint8_t> file = make_large_picture(width, height);
  std::FILE* out = std::fopen(file_name, "wb");
  if (out == nullptr) return false;
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  // Closing comes first so that it happens even after a short write; it also flushes, so it can
  // fail by itself.
  return std::fclose(out) == 0 && written;
}

}  // namespace convolver
