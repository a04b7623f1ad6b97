/*
 * Runs convolve_pixel with a callback that sees the accumulator after each tap, and compares it
 * with the sum that unbounded arithmetic would give. trace keeps the findings of all taps for one
 * pixel, while count keeps only totals over the display. Both carry the last accumulator along in
 * `before`, so the callback must run in the order in which the taps are summed. The public
 * overloads choose the arithmetic by the kernel's weight type.
 */
#include "mixcheck/pixel_trace.hpp"

#include <cmath>
#include <type_traits>

#include "convolve/arithmetic.hpp"
#include "convolve/convolve.hpp"
#include "dos/video.hpp"
#include "picture/screen.hpp"

namespace convolver {
namespace {

// The accumulator as a signed 16-bit number in fixed point, so low bits of 0xFFFF read as -1; in
// floating point its value unchanged.
template <class Arithmetic>
double held_value(typename Arithmetic::Accumulator sum) {
  if constexpr (std::is_same_v<Arithmetic, FixedArithmetic>) {
    return static_cast<std::int16_t>(sum);
  } else {
    return sum;
  }
}

// Fills `step` for one tap from the accumulator before and after it.
template <class Arithmetic>
void describe_tap(TapStep& step, typename Arithmetic::Weight weight, int pixel, typename Arithmetic::Accumulator before,
                  typename Arithmetic::Accumulator after) {
  step.pixel = pixel;
  step.weight = weight;
  step.product = static_cast<double>(weight) * pixel;
  if constexpr (std::is_same_v<Arithmetic, FixedArithmetic>) {
    // Adding in double cannot wrap: 32000 held before, plus weight 100 times pixel 10, gives
    // 33000, while the 16-bit sum holds -32536, so the tap counts as wrapped.
    step.exact_sum = held_value<Arithmetic>(before) + step.product;
  } else {
    step.exact_sum = FloatArithmetic::tap_sum(before, weight, pixel);
  }
  step.sum = held_value<Arithmetic>(after);
  if constexpr (std::is_same_v<Arithmetic, FixedArithmetic>) {
    step.wrapped = step.exact_sum != step.sum;
  } else {
    // NaN differs even from itself, so without the first test a NaN sum would pass for a rounded
    // one.
    step.rounded = !std::isnan(step.exact_sum) && step.exact_sum != step.sum;
  }
}

template <class Arithmetic>
PixelTrace trace(const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale, int x, int y,
                 const PixelAt& pixel_at) {
  PixelTrace result;
  // Starts at zero, so the first tap's exact sum is its product alone.
  typename Arithmetic::Accumulator before{};
  int tap = 0;
  // convolve_pixel is given the neighbourhood's top left corner, hence the 1 taken from the
  // centre's x and y.
  result.stored = convolve_pixel<Arithmetic>(
      kernel, scale, x - 1, y - 1,
      [&](int r, int c, int pixel, typename Arithmetic::Accumulator sum) {
        TapStep& step = result.taps[static_cast<std::size_t>(tap++)];
        step.row = r;
        step.column = c;
        describe_tap<Arithmetic>(step, weight_at(kernel, r, c), pixel, before, sum);
        before = sum;
      },
      pixel_at);
  // After the last tap, `before` holds the complete sum.
  result.final_sum = held_value<Arithmetic>(before);
  result.clamped = Arithmetic::to_value(before);
  return result;
}

template <class Arithmetic>
PictureCounts count(const Video& video, const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale) {
  PictureCounts counts;
  // Here x0 and y0 are the top left corner, not the centre as in trace; stopping 3 short of the
  // size keeps the last neighbourhood inside the screen.
  for (int y0 = 0; y0 <= screen_height - 3; ++y0) {
    for (int x0 = 0; x0 <= screen_width - 3; ++x0) {
      bool wrapped = false;
      typename Arithmetic::Accumulator before{};
      const int stored = convolve_pixel<Arithmetic>(
          kernel, scale, x0, y0,
          [&](int r, int c, int pixel, typename Arithmetic::Accumulator sum) {
            // Only the 16-bit sum wraps: the test of describe_tap, without the rest of a tap's description.
            if constexpr (std::is_same_v<Arithmetic, FixedArithmetic>) {
              const double exact =
                  held_value<Arithmetic>(before) + static_cast<double>(weight_at(kernel, r, c)) * pixel;
              // One wrapped tap marks the output for good, even if a later tap wraps the sum back,
              // and the output still counts once.
              wrapped |= exact != held_value<Arithmetic>(sum);
            }
            before = sum;
          },
          DisplayPixels{video});
      const double sum = held_value<Arithmetic>(before);
      ++counts.outputs;
      counts.wrapped += wrapped;
      counts.not_a_number += std::isnan(sum);
      // Judged on the sum as held, so an exact 33000 that wrapped to -32536 counts as clamped low,
      // not high.
      counts.clamped_low += sum < 0;
      counts.clamped_high += sum > 255;
      // The mask keeps the index within the 256 bins.
      ++counts.histogram[static_cast<std::size_t>(stored & 0xFF)];
    }
  }
  return counts;
}

}  // namespace

PixelTrace trace_pixel(const Video& video, const KernelMatrix<std::int16_t>& kernel, std::int16_t scale, int x, int y) {
  return trace<FixedArithmetic>(kernel, scale, x, y, DisplayPixels{video});
}

PixelTrace trace_pixel(const Video& video, const KernelMatrix<float>& kernel, std::int16_t scale, int x, int y) {
  return trace<FloatArithmetic>(kernel, scale, x, y, DisplayPixels{video});
}

PixelTrace trace_pixel(const KernelMatrix<std::int16_t>& kernel, std::int16_t scale, int x, int y,
                       const PixelAt& pixel_at) {
  return trace<FixedArithmetic>(kernel, scale, x, y, pixel_at);
}

PixelTrace trace_pixel(const KernelMatrix<float>& kernel, std::int16_t scale, int x, int y, const PixelAt& pixel_at) {
  return trace<FloatArithmetic>(kernel, scale, x, y, pixel_at);
}

PictureCounts count_picture(const Video& video, const KernelMatrix<std::int16_t>& kernel, std::int16_t scale) {
  return count<FixedArithmetic>(video, kernel, scale);
}

PictureCounts count_picture(const Video& video, const KernelMatrix<float>& kernel, std::int16_t scale) {
  return count<FloatArithmetic>(video, kernel, scale);
}

}  // namespace convolver
