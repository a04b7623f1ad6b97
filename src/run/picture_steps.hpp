#pragma once
// The picture on the display: loading it with its palette, drawing the result
// over it, and saving what the display shows.

#include <cstdint>

#include "dos/kit_status.hpp"
#include "picture/result_image.hpp"
#include "picture/screen.hpp"

namespace convolver {

enum class LoadOutcome { loaded, failure_reported, interrupted };

// Reads the picture's palette into `palette`, loads it into the display and
// decodes the picture onto it. Each failure prints its message and waits for
// a key; the later steps run all the same.
LoadOutcome load_picture(const char* file_name, Palette& palette);

// Plots every pixel of `result` onto the display in its colour.
void redraw_result(std::int16_t width, std::int16_t height, const ResultImage& result);

// Saves the display and its colour table as a PCX file.
KitStatus save_picture(const char* file_name, std::int16_t width, std::int16_t height);

}  // namespace convolver
