#pragma once
// The fitted gray picture as the PCX file topcx writes: 320 x 200, version 5,
// 8 bits in one plane, run-length encoded rows, and the gray ramp in index
// order as its palette (marker 12, entry i the gray level i), so that each
// colour index is the pixel's gray level.

#include <cstdint>
#include <vector>

#include "photo/gray_fit.hpp"

namespace convolver {

std::vector<std::uint8_t> gray_pcx(const GrayLevels& levels);

}  // namespace convolver
