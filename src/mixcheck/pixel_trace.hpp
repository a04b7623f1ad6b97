#pragma once
// One output pixel followed tap by tap through the pass itself, and the same
// pass over the whole picture counted up.

#include <array>
#include <cstdint>
#include <functional>

#include "dos/video.hpp"
#include "kernel/kernel_matrix.hpp"

namespace convolver {

struct TapStep {
  int row = 0, column = 0, pixel = 0;
  double weight = 0;
  double product = 0;    // weight x pixel, exactly
  double sum = 0;        // the accumulator after the tap, as the program holds it
  double exact_sum = 0;  // previous accumulator + exact product, before wrap or rounding
  bool wrapped = false;  // the 16-bit product or sum wrapped
  bool rounded = false;  // single precision could not hold the sum
};

struct PixelTrace {
  std::array<TapStep, 9> taps{};
  double final_sum = 0;
  int clamped = 0;  // after the clamp and, in floating point, the rounding half up
  int stored = 0;   // what the pass stores in the result
};

// The colour index of pixel (x, y) of a picture.
using PixelAt = std::function<int(int x, int y)>;

// The neighbourhood whose centre is (x, y) on the display; x and y must have a
// full neighbourhood (1..318, 1..198).
PixelTrace trace_pixel(const Video& video, const KernelMatrix<std::int16_t>& kernel, std::int16_t scale, int x, int y);
PixelTrace trace_pixel(const Video& video, const KernelMatrix<float>& kernel, std::int16_t scale, int x, int y);
// The same in a picture read through `pixel_at`, where (x, y) has a full neighbourhood.
PixelTrace trace_pixel(const KernelMatrix<std::int16_t>& kernel, std::int16_t scale, int x, int y,
                       const PixelAt& pixel_at);
PixelTrace trace_pixel(const KernelMatrix<float>& kernel, std::int16_t scale, int x, int y, const PixelAt& pixel_at);

struct PictureCounts {
  int outputs = 0;
  int clamped_low = 0;               // sums below 0
  int clamped_high = 0;              // sums above 255
  int wrapped = 0;                   // outputs whose 16-bit sum wrapped on the way
  int not_a_number = 0;              // floating-point sums that became NaN
  std::array<int, 256> histogram{};  // of stored values
};

PictureCounts count_picture(const Video& video, const KernelMatrix<std::int16_t>& kernel, std::int16_t scale);
PictureCounts count_picture(const Video& video, const KernelMatrix<float>& kernel, std::int16_t scale);

}  // namespace convolver
