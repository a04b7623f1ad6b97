#pragma once
// The PCX file layout used here: a 128-byte header, run-length encoded rows,
// and a 769-byte palette trailer (a marker byte, then 256 red, green, blue
// triples) at the very end of the file.
//
//   offset  size  field
//   0       1     manufacturer (10)
//   1       1     version (5)
//   2       1     encoding (1, run-length)
//   3       1     bits per pixel of one plane
//   4..11   2 x 4 xmin, ymin, xmax, ymax (inclusive), little-endian
//   12, 14  2     horizontal and vertical resolution
//   16      48    16-colour palette
//   64      1     reserved
//   65      1     number of planes
//   66      2     bytes per line of one plane
//   68      2     palette interpretation
//   70      58    filler

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace convolver {

inline constexpr std::size_t pcx_header_size = 128;
inline constexpr std::size_t pcx_trailer_size = 769;
inline constexpr std::uint8_t pcx_manufacturer = 10;
inline constexpr std::uint8_t pcx_version = 5;
inline constexpr std::uint8_t pcx_rle_encoding = 1;
// Marker 12: trailer values are 0..255; marker 10: already in the 6-bit range.
inline constexpr std::uint8_t pcx_marker_8bit = 12;
inline constexpr std::uint8_t pcx_marker_6bit = 10;
// In the image data a byte of 0xC0 or more is a run code: its low six bits
// are the run's count, the byte behind it the run's value.
inline constexpr std::uint8_t pcx_run_count_bits = 0x3F;

struct PcxHeader {
  std::uint8_t manufacturer = 0;
  std::uint8_t version = 0;
  std::uint8_t encoding = 0;
  std::uint8_t bits_per_pixel = 0;
  std::uint16_t xmin = 0;
  std::uint16_t ymin = 0;
  std::uint16_t xmax = 0;
  std::uint16_t ymax = 0;
  std::uint16_t horizontal_resolution = 0;
  std::uint16_t vertical_resolution = 0;
  std::uint8_t planes = 0;
  std::uint16_t bytes_per_line = 0;
  std::uint16_t palette_interpretation = 0;

  // Width and height in 16-bit unsigned arithmetic, as the loader computes them.
  std::uint16_t width() const { return static_cast<std::uint16_t>(xmax - xmin + 1); }
  std::uint16_t height() const { return static_cast<std::uint16_t>(ymax - ymin + 1); }
};

PcxHeader parse_pcx_header(std::span<const std::uint8_t, pcx_header_size> bytes);
std::array<std::uint8_t, pcx_header_size> format_pcx_header(const PcxHeader& header);

}  // namespace convolver
