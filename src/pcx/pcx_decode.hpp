#pragma once
// Decoding of PCX image data onto the screen: the picture's lines are
// bytes_per_line long, the first `columns` bytes of each land on the screen,
// the rest are dropped, and a run that reaches the end of a line goes on at the
// start of the next. Decoding stops when the last row is complete or the data
// ends.

#include <cstdint>

#include "pcx/byte_source.hpp"
#include "pcx/pcx_header.hpp"
#include "picture/screen.hpp"

namespace convolver {

// Decodes the image data that `source` delivers (positioned at its start)
// with the picture's top-left pixel at (x, y). Pixels outside the picture's
// area keep what they held.
void decode_pcx_image(ByteSource& source, const PcxHeader& header, int x, int y, Screen& screen);

}  // namespace convolver
