#pragma once
// A whole picture through the fitting: what topcx's helper does after netpbm
// has decoded the file to PAM, and what the page does after the browser has
// decoded it.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "photo/gray_fit.hpp"

namespace convolver {

// The PCX file of a PAM picture's bytes, or in `problem` why there is none.
struct FittedPcx {
  std::vector<std::uint8_t> pcx;
  std::string problem;
};
FittedPcx pcx_of_pam(std::span<const std::uint8_t> pam);

// The PCX file of `width` x `height` pixels of red, green, blue and alpha,
// 8 bits each, row by row (a browser's decoded picture); both sides from 1
// to max_fit_side.
std::vector<std::uint8_t> pcx_of_rgba(std::span<const std::uint8_t> rgba, std::uint32_t width, std::uint32_t height);

}  // namespace convolver
