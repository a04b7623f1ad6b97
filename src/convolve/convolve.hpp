#pragma once
// The 3 x 3 neighbourhood pass over the Screen: every pixel with a full
// neighbourhood gets the clamped, shifted weighted sum of the nine pixels
// around it. The weights are not mirrored: K[r][c] weighs the pixel at the
// neighbourhood's top-left corner plus (c, r).

#include <algorithm>
#include <cstdint>

#include "convolve/arithmetic.hpp"
#include "convolve/convolve_rows.hpp"
#include "dos/video.hpp"
#include "kernel/kernel_matrix.hpp"
#include "picture/result_image.hpp"

namespace convolver {

// Sees every tap of one neighbourhood: its row, column, pixel and the sum
// after it. The pass itself watches nothing; the kernel inspector does.
struct IgnoreTaps {
  template <class Accumulator>
  void operator()(int, int, int, Accumulator) const {}
};

// Where the pass reads its pixels: the display, through get-pixel.
struct DisplayPixels {
  const Video& video;
  int operator()(int x, int y) const { return get_pixel(video, x, y); }
};

// The neighbourhood whose top-left pixel is (x0, y0), read from `pixel_at`
// (x, y), which gives the colour index of a pixel inside the picture.
template <class Arithmetic, class TapObserver, class PixelAt>
int convolve_pixel(const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale, int x0, int y0,
                   TapObserver&& observe, PixelAt&& pixel_at) {
  typename Arithmetic::Accumulator sum{};
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 3; ++c) {
      const int pixel = pixel_at(x0 + c, y0 + r);
      sum = Arithmetic::add_tap(sum, weight_at(kernel, r, c), pixel);
      observe(r, c, pixel, sum);
    }
  }
  // The shift count is the low five bits, as the processor takes it.
  return Arithmetic::to_value(sum) >> (scale & 31);
}

// The pass as the original did it, one neighbourhood at a time through
// get-pixel: the reference the row pass is tested and measured against.
template <class Arithmetic>
void convolve_image_by_pixel(const Video& video, std::int16_t width, std::int16_t height,
                             const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale,
                             ResultImage& result) {
  for (int y0 = 0; y0 <= height - 3; ++y0) {
    for (int x0 = 0; x0 <= width - 3; ++x0) {
      result.at(x0 + 1, y0 + 1) = static_cast<std::uint8_t>(
          convolve_pixel<Arithmetic>(kernel, scale, x0, y0, IgnoreTaps{}, DisplayPixels{video}));
    }
  }
}

// The same pass over whole rows of `picture`: the same values, many outputs
// per step, with the instruction set `code` names (it must run here), in
// `memory` (sized for the picture's width), into `outputs` (RowMajorOutputs
// or ResultColumns). The picture is at least min_row_pass_width x 3.
template <class Arithmetic, class Outputs>
void convolve_picture(const PictureRows& picture, const KernelMatrix<typename Arithmetic::Weight>& kernel,
                      std::int16_t scale, const Outputs& outputs, InstructionSet code, const RowPassMemory& memory) {
  // Every value is below 256, so shifts of 8 and more all give 0.
  const int shift = std::min(scale & 31, 8);
  [[maybe_unused]] const DoubleRoundingScope exact_taps;
  convolve_rows(code, kernel, picture, shift, outputs, memory);
}

// The pass over the Screen into the ResultImage. `width` is at least
// min_row_pass_width (the programs pass the 320 x 200 of mode 13h); `width`
// and `height` are at most the Screen's.
template <class Arithmetic>
void convolve_image(const Video& video, std::int16_t width, std::int16_t height,
                    const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale,
                    const ResultColumns& result, InstructionSet code, const RowPassMemory& memory) {
  const PictureRows picture =
      screen_rows(video.screen, std::min<int>(width, screen_width), std::min<int>(height, screen_height));
  if (picture.height < 3) return;
  convolve_picture<Arithmetic>(picture, kernel, scale, result, code, memory);
}

// The same with the fastest instruction set the processor has, or the one
// `code` names, in memory of its own.
template <class Arithmetic>
void convolve_image(const Video& video, std::int16_t width, std::int16_t height,
                    const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale, ResultImage& result,
                    InstructionSet code = fastest_instruction_set()) {
  ScreenRowBuffers buffers;
  ResultStrip strip;
  convolve_image<Arithmetic>(video, width, height, kernel, scale, {result, strip}, code, buffers.memory());
}

}  // namespace convolver
