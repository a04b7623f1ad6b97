#pragma once
// What every row pass does alike: reading the picture's rows sixteen pixels
// at a time into the widened rows, and handing each row of outputs to where
// the outputs go. Inlined into each pass, so that it is compiled for that
// pass's instruction set.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "convolve/convolve_rows.hpp"
#include "convolve/result_strip.hpp"

namespace convolver {

// The three widened picture rows in a pass's memory: picture row y is
// row(y) while output rows y - 2 .. y are computed.
template <class Element>
struct WidenedRows {
  Element* elements;
  std::size_t length;
  Element* row(int y) const { return elements + static_cast<std::size_t>(y % 3) * length; }
};

template <class Element>
WidenedRows<Element> widened_rows(std::span<Element> memory, int width) {
  return {memory.data(), widened_row_length(width)};
}

// One picture row, read sixteen pixels at a time: pixels x .. x + 15 for
// x = 0, 16, ... below its width, in the picture itself where they lie side
// by side, else gathered, and past the row's end 0. Reading in place asks
// for the next row's same pixels too: a large picture comes from main
// memory, and the next row is read an output row later, by when they are
// in the cache. Held by value, so that its fields stay in registers while
// the widened row is written.
using SixteenPixels = std::array<std::uint8_t, widening_step>;
struct PictureRow {
  const std::uint8_t* pixels;
  const std::uint8_t* next_row;  // the row below, or this one for the last
  std::ptrdiff_t column_stride;
  int width;
  int in_place_end;  // the chunks before it are read in place

  [[gnu::always_inline]] const std::uint8_t* sixteen(int x, SixteenPixels& gathered) const {
    if (x < in_place_end) {
      __builtin_prefetch(next_row + x);
      return pixels + x;
    }
    const int count = std::min(widening_step, width - x);
    for (int i = 0; i < widening_step; ++i) {
      gathered[static_cast<std::size_t>(i)] = i < count ? pixels[(x + i) * column_stride] : 0;
    }
    return gathered.data();
  }
};

[[gnu::always_inline]] inline PictureRow picture_row(const PictureRows& picture, int y) {
  const int whole_chunks = picture.column_stride == 1 ? picture.width / widening_step * widening_step : 0;
  const std::uint8_t* pixels = picture.pixels + y * picture.row_stride;
  return {pixels, y + 1 < picture.height ? pixels + picture.row_stride : pixels, picture.column_stride, picture.width,
          whole_chunks};
}

// Where output row y0 (centred on picture row y0 + 1) is written, its
// outputs x0 = 0 .. width - 3 one after another, and what follows once it is.
[[gnu::always_inline]] inline std::uint8_t* output_row(const RowMajorOutputs& outputs, int y0) {
  return outputs.pixels + (y0 + 1) * outputs.row_stride + 1;
}
[[gnu::always_inline]] inline void row_written(const RowMajorOutputs&, int, const PictureRows&) {}

[[gnu::always_inline]] inline std::uint8_t* output_row(const ResultColumns& outputs, int y0) {
  return outputs.strip.rows[static_cast<std::size_t>(y0 % strip_rows)].data();
}
// A full strip, or the last rows, go to the result.
[[gnu::always_inline]] inline void row_written(const ResultColumns& outputs, int y0, const PictureRows& picture) {
  const int first = y0 - y0 % strip_rows;
  if (y0 + 1 - first == strip_rows || y0 + 1 == picture.height - 2) {
    write_strip(outputs.strip, y0 + 1 - first, picture.width - 2, first, outputs.result);
  }
}

// Runs a row pass over the picture: `load(y)` widens picture row y, and
// `compute_row(y0, values)` fills the outputs of row y0 from the widened
// rows, in order from y0 = 0. The passes hand in lambdas marked
// always_inline, so that the row code is compiled for the caller's
// instruction set.
template <class Outputs, class LoadRow, class ComputeRow>
[[gnu::always_inline]] inline void pass_rows(const PictureRows& picture, const Outputs& outputs, LoadRow load,
                                             ComputeRow compute_row) {
  load(0);
  load(1);
  for (int y0 = 0; y0 < picture.height - 2; ++y0) {
    load(y0 + 2);
    compute_row(y0, output_row(outputs, y0));
    row_written(outputs, y0, picture);
  }
}

}  // namespace convolver
