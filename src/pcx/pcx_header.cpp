/*
 * Converts between the 128 header bytes and a PcxHeader. Parsing walks a cursor through the fields
 * in file order, while formatting writes each at its own offset, so both must change together.
 * Field values are passed on as they stand, without a check.
 */
#include "pcx/pcx_header.hpp"

#include "pcx/byte_cursor.hpp"

namespace convolver {
namespace {

constexpr std::size_t planes_offset = 65;

void put_u16le(std::array<std::uint8_t, pcx_header_size>& bytes, std::size_t offset, std::uint16_t value) {
  // Low byte first: 319 (0x013F) is stored as 0x3F, 0x01.
  bytes[offset] = static_cast<std::uint8_t>(value & 0xFF);
  bytes[offset + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

PcxHeader parse_pcx_header(std::span<const std::uint8_t, pcx_header_size> bytes) {
  ByteCursor cursor(bytes);
  PcxHeader header;
  header.manufacturer = cursor.u8();
  header.version = cursor.u8();
  header.encoding = cursor.u8();
  header.bits_per_pixel = cursor.u8();
  header.xmin = cursor.u16le();
  header.ymin = cursor.u16le();
  header.xmax = cursor.u16le();
  header.ymax = cursor.u16le();
  header.horizontal_resolution = cursor.u16le();
  header.vertical_resolution = cursor.u16le();
  // The reads so far end at offset 16; this jumps over the 16-colour palette and the reserved
  // byte.
  cursor.seek(planes_offset);
  header.planes = cursor.u8();
  header.bytes_per_line = cursor.u16le();
  header.palette_interpretation = cursor.u16le();
  return header;
}

std::array<std::uint8_t, pcx_header_size> format_pcx_header(const PcxHeader& header) {
  // Starts zeroed, so the palette, reserved byte and filler, which PcxHeader does not hold, are
  // written as 0.
  std::array<std::uint8_t, pcx_header_size> bytes{};
  bytes[0] = header.manufacturer;
  bytes[1] = header.version;
  bytes[2] = header.encoding;
  bytes[3] = header.bits_per_pixel;
  put_u16le(bytes, 4, header.xmin);
  put_u16le(bytes, 6, header.ymin);
  put_u16le(bytes, 8, header.xmax);
  put_u16le(bytes, 10, header.ymax);
  put_u16le(bytes, 12, header.horizontal_resolution);
  put_u16le(bytes, 14, header.vertical_resolution);
  bytes[planes_offset] = header.planes;
  put_u16le(bytes, 66, header.bytes_per_line);
  put_u16le(bytes, 68, header.palette_interpretation);
  return bytes;
}

}  // namespace convolver
