#pragma once
// The PCX writer: a rectangle of the screen with its colour table becomes a
// header, run-length encoded rows and the palette trailer, gathered in a
// caller's buffer and handed to a sink in large blocks, so the same writer
// saves to a file or to memory; each row as the row encoder writes it.

#include <cstddef>
#include <cstdint>
#include <span>

#include "pcx/pcx_header.hpp"
#include "pcx/row_encoder.hpp"
#include "picture/screen.hpp"

namespace convolver {

// Where the writer's blocks go, in order; false stops the save.
class ByteSink {
 public:
  virtual ~ByteSink() = default;
  virtual bool write(std::span<const std::uint8_t> bytes) = 0;
};

// The screen rectangle a save covers, corners inclusive, inside the screen.
struct PixelArea {
  int left = 0;
  int top = 0;
  int right = screen_width - 1;
  int bottom = screen_height - 1;
};

// The smallest buffer the writer gathers in: the header with one row of the
// widest area behind it (after each row the buffer is written out once no
// more than a longest row would fit), and the trailer on its own.
inline constexpr std::size_t pcx_min_gather_buffer = pcx_header_size + max_encoded_row_size(screen_width) >
                                                             pcx_trailer_size
                                                         ? pcx_header_size + max_encoded_row_size(screen_width)
                                                         : pcx_trailer_size;

// Writes `area` of `screen` and its colour table (each 6-bit value times 4)
// as a PCX file to `sink`, gathering the bytes in `buffer` (at least
// pcx_min_gather_buffer bytes): the header and the rows behind it, written
// out after any row that leaves no more than a longest row free, and the
// trailer behind the last rows when it fits, else as a block of its own.
// False as soon as the sink refuses a block.
bool write_pcx(const Screen& screen, PixelArea area, std::span<std::uint8_t> buffer, ByteSink& sink);

}  // namespace convolver
