#pragma once
// Test-side PCX helpers, written independently of the programs' codec: the
// one C++ writer of fixture pictures with any header (the tests, the fuzzers,
// the sample pictures and the shell tests' `make_pcx_fixture` use it), and a
// plain decoder for the files the programs save.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace testing_pcx {

using Bytes = std::vector<std::uint8_t>;

struct Header {
  std::uint8_t manufacturer = 10;
  std::uint8_t version = 5;
  std::uint8_t encoding = 1;
  std::uint8_t bits_per_pixel = 8;
  std::uint16_t xmin = 0, ymin = 0, xmax = 319, ymax = 199;
  std::uint16_t horizontal_dpi = 0, vertical_dpi = 0;
  std::uint8_t planes = 1;
  std::uint16_t bytes_per_line = 320;
  std::uint16_t palette_interpretation = 0;
};

Bytes header_bytes(const Header& header);

// Every pixel as its own count-and-value pair, line by line.
Bytes encode_pairs(const std::vector<std::uint8_t>& pixels);

// A trailer with `marker` and colour i = (i, i, i).
Bytes gray_trailer(std::uint8_t marker = 12);

// A trailer with marker 12 and colour i = palette[i].
Bytes palette_trailer(const std::array<std::uint8_t, 768>& palette);

// The header, the data and the trailer in one file.
Bytes file_of(const Header& header, const Bytes& data, const Bytes& trailer = gray_trailer());

// A whole 320 x 200 picture whose pixel (x, y) is pixel(x, y), with a gray trailer.
template <class PixelFunction>
Bytes picture(PixelFunction pixel, const Header& header = Header{}) {
  std::vector<std::uint8_t> pixels(320 * 200);
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 320; ++x)
      pixels[static_cast<std::size_t>(y * 320 + x)] = static_cast<std::uint8_t>(pixel(x, y));
  return file_of(header, encode_pairs(pixels), gray_trailer());
}

struct Decoded {
  bool ok = false;
  int width = 0, height = 0;
  std::vector<std::uint8_t> pixels;         // row by row
  std::array<std::uint8_t, 768> palette{};  // as stored in the trailer
};

// Decodes a saved 8-bit one-plane PCX file.
Decoded decode(const Bytes& file);

Bytes read_file(const std::string& path);
void write_file(const std::string& path, const Bytes& bytes);

}  // namespace testing_pcx
