#pragma once
// What happened to each output pixel of the pass over the display: whether
// its sum was clamped low or high, wrapped in 16 bits on the way, or became
// NaN. The page marks these pixels over the result.

#include <array>
#include <cstdint>

#include "dos/video.hpp"
#include "kernel/kernel_matrix.hpp"
#include "picture/screen.hpp"

namespace convolver {

enum PixelMark : std::uint8_t {
  mark_clamped_low = 1,   // the sum was below 0
  mark_clamped_high = 2,  // the sum was above 255
  mark_wrapped = 4,       // a 16-bit product or sum wrapped
  mark_not_a_number = 8,  // the floating-point sum was NaN
};

// The marks of every pixel, row by row as on the Screen; the frame that the
// pass never writes has none.
using PixelMarks = std::array<std::uint8_t, screen_pixels>;

// Over the picture on `video`'s Screen.
PixelMarks mark_picture(const Video& video, const KernelMatrix<std::int16_t>& kernel, std::int16_t scale);
PixelMarks mark_picture(const Video& video, const KernelMatrix<float>& kernel, std::int16_t scale);

}  // namespace convolver
