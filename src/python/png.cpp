// A picture as a PNG file for notebooks: 8-bit indices with the palette's
// colours as the display shows them, compressed with Python's zlib.

#include <array>
#include <cstdint>
#include <string>

#include "picture/shown_colour.hpp"
#include "python/objects.hpp"

namespace convolver::python {
namespace {

void put_word(std::string& out, std::uint32_t word) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<char>((word >> shift) & 0xFF));
}

// Appends a chunk: its length, type and data, and the CRC of type and data.
void put_chunk(std::string& out, const char* type, const std::string& data, const py::module_& zlib) {
  put_word(out, static_cast<std::uint32_t>(data.size()));
  const std::string typed = std::string(type, 4) + data;
  out += typed;
  put_word(out, zlib.attr("crc32")(py::bytes(typed)).cast<std::uint32_t>());
}

}  // namespace

py::bytes picture_png(const py::array_t<std::uint8_t>& pixels, const py::array_t<std::uint8_t>& palette) {
  const py::array image = two_dimensional_pixels(pixels, "pixels");
  const py::module_ zlib = py::module_::import("zlib");
  const auto height = static_cast<std::uint32_t>(image.shape(0));
  const auto width = static_cast<std::uint32_t>(image.shape(1));
  std::string header;
  put_word(header, width);
  put_word(header, height);
  // 8 bits, indexed colour, deflate, adaptive filtering, no interlace.
  header += std::string("\x08\x03\x00\x00\x00", 5);
  Palette colours{};
  const auto entries = palette.unchecked<2>();
  for (py::ssize_t i = 0; i < 256 && i < entries.shape(0); ++i) {
    colours[static_cast<std::size_t>(i)] = Rgb{entries(i, 0), entries(i, 1), entries(i, 2)};
  }
  std::string table;
  for (int i = 0; i < 256; ++i) {
    const std::uint32_t rgb = shown_rgb(colours, static_cast<std::uint8_t>(i));
    table.push_back(static_cast<char>(rgb >> 16));
    table.push_back(static_cast<char>((rgb >> 8) & 0xFF));
    table.push_back(static_cast<char>(rgb & 0xFF));
  }
  // Each row after its filter byte 0 (none).
  const auto cells = image.unchecked<std::uint8_t, 2>();
  std::string rows;
  rows.reserve(static_cast<std::size_t>(height) * (width + 1));
  for (py::ssize_t y = 0; y < cells.shape(0); ++y) {
    rows.push_back('\0');
    for (py::ssize_t x = 0; x < cells.shape(1); ++x) rows.push_back(static_cast<char>(cells(y, x)));
  }
  std::string png("\x89PNG\r\n\x1a\n", 8);
  put_chunk(png, "IHDR", header, zlib);
  put_chunk(png, "PLTE", table, zlib);
  put_chunk(png, "IDAT", zlib.attr("compress")(py::bytes(rows)).cast<std::string>(), zlib);
  put_chunk(png, "IEND", "", zlib);
  return py::bytes(png);
}

}  // namespace convolver::python
