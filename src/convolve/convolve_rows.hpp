#pragma once
// The pass over whole rows of the Screen at once, many outputs per step in
// vector registers. Each output is computed with exactly the operations of
// its arithmetic's add_tap and to_value, tap by tap in the same order, so the
// results are those of convolve_pixel bit for bit.

#include <cstdint>

#include "convolve/kernel_matrix.hpp"
#include "convolve/result_image.hpp"
#include "platform/screen.hpp"

namespace convolver {

// The narrowest picture the row passes take; narrower ones take the
// pixel-by-pixel pass.
inline constexpr int min_row_pass_width = 18;

// Fills `result` for the top-left `width` x `height` pixels of `screen`
// (min_row_pass_width <= width <= 320, height <= 200). `shift` is the
// scale's shift count, at most 8 (every value is below 256).
void convolve_rows(const KernelMatrix<std::int16_t>& kernel, const Screen& screen, int width, int height, int shift,
                   ResultImage& result);
void convolve_rows(const KernelMatrix<float>& kernel, const Screen& screen, int width, int height, int shift,
                   ResultImage& result);

}  // namespace convolver
