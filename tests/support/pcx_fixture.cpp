/*
 * Builds PCX files in memory as header, run-coded pixels and palette trailer, and parses such
 * files back with a strict reader. The reader sets ok as its last step, so check it before using
 * the other fields, which a rejected file may leave partly filled.
 */
#include "support/pcx_fixture.hpp"

#include <algorithm>
#include <fstream>
#include <iterator>

namespace testing_pcx {
namespace {

// Low byte first, whatever the host's order: 319 (0x013F) is stored as 3F 01.
void put16(Bytes& out, std::size_t at, std::uint16_t value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

std::uint16_t get16(const Bytes& in, std::size_t at) { return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8)); }

}  // namespace

Bytes header_bytes(const Header& header) {
  // Bytes not set below stay zero.
  Bytes out(128, 0);
  out[0] = header.manufacturer;
  out[1] = header.version;
  out[2] = header.encoding;
  out[3] = header.bits_per_pixel;
  put16(out, 4, header.xmin);
  put16(out, 6, header.ymin);
  put16(out, 8, header.xmax);
  put16(out, 10, header.ymax);
  put16(out, 12, header.horizontal_dpi);
  put16(out, 14, header.vertical_dpi);
  out[65] = header.planes;
  put16(out, 66, header.bytes_per_line);
  put16(out, 68, header.palette_interpretation);
  return out;
}

Bytes encode_pairs(const std::vector<std::uint8_t>& pixels) {
  Bytes out;
  for (const std::uint8_t value : pixels) {
    // 0xC1 is the run flag (top two bits) with a count of 1 in the low six. Coding each pixel this
    // way needs no special case for values from 0xC0 up, and doubles the size: 64000 pixels give
    // 128000 bytes.
    out.push_back(0xC1);
    out.push_back(value);
  }
  return out;
}

Bytes gray_trailer(std::uint8_t marker) {
  Bytes out{marker};
  for (int i = 0; i < 256; ++i)
    for (int c = 0; c < 3; ++c) out.push_back(static_cast<std::uint8_t>(i));
  return out;
}

Bytes palette_trailer(const std::array<std::uint8_t, 768>& palette) {
  // Sized at once: GCC 12 takes an insert after a one-byte start for an overrun (-Warray-bounds).
  Bytes out(1 + palette.size(), 12);
  // The copy starts one byte in, so the first byte keeps the fill value 12 as the marker.
  std::copy(palette.begin(), palette.end(), out.begin() + 1);
  return out;
}

Bytes file_of(const Header& header, const Bytes& data, const Bytes& trailer) {
  Bytes file = header_bytes(header);
  file.insert(file.end(), data.begin(), data.end());
  file.insert(file.end(), trailer.begin(), trailer.end());
  return file;
}

Decoded decode(const Bytes& file) {
  Decoded result;
  // The size test comes first because the fixed offsets after it need a whole header; 769 is the
  // marker plus 256 * 3 palette bytes.
  if (file.size() < 128 + 769 || file[0] != 10 || file[3] != 8 || file[65] != 1) return result;
  // Both edges are inclusive: 0 to 319 is 320 columns.
  result.width = get16(file, 8) - get16(file, 4) + 1;
  result.height = get16(file, 10) - get16(file, 6) + 1;
  const std::size_t line = get16(file, 66);
  const std::size_t data_end = file.size() - 769;
  std::vector<std::uint8_t> lines;
  std::size_t at = 128;
  // The data is one stream for all lines, so a run may cross a line's end.
  while (lines.size() < line * static_cast<std::size_t>(result.height) && at < data_end) {
    std::uint8_t code = file[at++];
    std::size_t count = 1;
    if (code >= 0xC0) {
      // C5 07 gives five pixels of 7; a byte below 0xC0 stands for itself once.
      count = code & 0x3F;
      if (at >= data_end) return result;
      code = file[at++];
    }
    lines.insert(lines.end(), count, code);
  }
  // A last run that overshoots and data bytes left over both fail here.
  if (lines.size() != line * static_cast<std::size_t>(result.height) || at != data_end) return result;
  // Bytes of a stored line beyond the width are padding and are dropped.
  for (int y = 0; y < result.height; ++y)
    for (int x = 0; x < result.width; ++x)
      result.pixels.push_back(lines[static_cast<std::size_t>(y) * line + static_cast<std::size_t>(x)]);
  if (file[data_end] != 12) return result;
  std::copy(file.begin() + static_cast<std::ptrdiff_t>(data_end) + 1, file.end(), result.palette.begin());
  result.ok = true;
  return result;
}

Bytes read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

}  // namespace testing_pcx
