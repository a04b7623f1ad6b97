#pragma once
// Drawing the result over the picture on the display.

#include <cstdint>

#include "picture/result_image.hpp"

namespace convolver {

struct Machine;

// Plots every pixel of `result` onto the display in its colour.
void redraw_result(Machine& machine, std::int16_t width, std::int16_t height, const ResultImage& result);

}  // namespace convolver
