/*
 * Replays each display pixel that has a full 3 by 3 neighbourhood through trace_pixel and
 * condenses its trace into one byte of flags, in an array as large as the screen.
 */
#include "mixcheck/pixel_marks.hpp"

#include <cmath>

#include "mixcheck/pixel_trace.hpp"

namespace convolver {
namespace {

template <class Weight>
PixelMarks mark(const Video& video, const KernelMatrix<Weight>& kernel, std::int16_t scale) {
  PixelMarks marks{};
  // The frame has no full neighbourhood to trace, so it is left out and keeps the zeros from
  // `marks{}`.
  for (int y = 1; y < screen_height - 1; ++y) {
    for (int x = 1; x < screen_width - 1; ++x) {
      const PixelTrace trace = trace_pixel(video, kernel, scale, x, y);
      std::uint8_t pixel_marks = 0;
      for (const TapStep& step : trace.taps) {
        if (step.wrapped) pixel_marks |= mark_wrapped;
      }
      // NaN fails both comparisons below, so such a pixel gets no clamp mark.
      if (std::isnan(trace.final_sum)) pixel_marks |= mark_not_a_number;
      if (trace.final_sum < 0) pixel_marks |= mark_clamped_low;
      if (trace.final_sum > 255) pixel_marks |= mark_clamped_high;
      marks[pixel_offset(x, y)] = pixel_marks;
    }
  }
  return marks;
}

}  // namespace

PixelMarks mark_picture(const Video& video, const KernelMatrix<std::int16_t>& kernel, std::int16_t scale) {
  return mark(video, kernel, scale);
}

PixelMarks mark_picture(const Video& video, const KernelMatrix<float>& kernel, std::int16_t scale) {
  return mark(video, kernel, scale);
}

}  // namespace convolver
