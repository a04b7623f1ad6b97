#pragma once
// The pass over whole rows of the Screen at once, many outputs per step in
// vector registers. Each output is computed with exactly the operations of
// its arithmetic's add_tap and to_value, tap by tap in the same order, so the
// results are those of convolve_pixel bit for bit.

#include <cstddef>
#include <cstdint>

#include "convolve/kernel_matrix.hpp"

namespace convolver {

// The fewest outputs a row must have for the row functions; narrower
// pictures take the pixel-by-pixel pass.
inline constexpr int min_row_outputs = 16;

// Writes `outputs` (at least min_row_outputs) values of one output row into
// `out`: out[x] is the neighbourhood whose top-left pixel is top[x], with the
// picture's next rows at top + stride and top + 2 * stride. `shift` is the
// scale's shift count, at most 8 (every value is below 256).
void convolve_row(const KernelMatrix<std::int16_t>& kernel, const std::uint8_t* top, std::size_t stride,
                  int outputs, int shift, std::uint8_t* out);
void convolve_row(const KernelMatrix<float>& kernel, const std::uint8_t* top, std::size_t stride, int outputs,
                  int shift, std::uint8_t* out);

}  // namespace convolver
