#pragma once
// The picture on the display: loading it with its palette, drawing the result
// over it, and saving what the display shows.

#include <cstdint>

#include "dos/kit_status.hpp"
#include "picture/result_image.hpp"
#include "picture/screen.hpp"
#include "sys/open_for_reading.hpp"

namespace convolver {

using Palette = ColourTable;

enum class LoadOutcome { loaded, failure_reported, interrupted };

// Reads the palette of the picture `file` (opened for the run's existence
// test) into `palette`, loads it into the display and decodes the picture
// onto it. Each failure prints its message and waits for a key; the later
// steps run all the same.
LoadOutcome load_picture(OpenedFile file, Palette& palette);

// Plots every pixel of `result` onto the display in its colour.
void redraw_result(std::int16_t width, std::int16_t height, const ResultImage& result);

// Saves the display and its colour table as a PCX file.
KitStatus save_picture(const char* file_name, std::int16_t width, std::int16_t height);

}  // namespace convolver
