#pragma once
// The row passes compute the result row by row, but ResultImage holds it
// column by column. They collect sixteen output rows in a strip and write it
// as sixteen bytes per column, turning each 16 x 16 block around in vector
// registers (write_strip).
//
// The helpers are inlined into each pass, so they are compiled for that
// pass's instruction set.

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include "convolve/convolve_rows.hpp"
#include "picture/result_image.hpp"
#include "picture/screen.hpp"

namespace convolver {

using ByteLanes = std::uint8_t __attribute__((vector_size(strip_rows)));

// Transposes the 16 x 16 block of bytes: four rounds of interleaving row i
// with row i + 8 take each byte's row and column bits one place round.
// Unrolled whole, so that the block stays in registers.
[[gnu::always_inline]] inline void transpose_block(std::array<ByteLanes, strip_rows>& block) {
#pragma GCC unroll 4
  for (int round = 0; round < 4; ++round) {
    std::array<ByteLanes, strip_rows> next;
#pragma GCC unroll 8
    for (std::size_t i = 0; i < strip_rows / 2; ++i) {
      next[2 * i] =
          __builtin_shufflevector(block[i], block[i + 8], 0, 16, 1, 17, 2, 18, 3, 19, 4, 20, 5, 21, 6, 22, 7, 23);
      next[2 * i + 1] =
          __builtin_shufflevector(block[i], block[i + 8], 8, 24, 9, 25, 10, 26, 11, 27, 12, 28, 13, 29, 14, 30, 15, 31);
    }
    block = next;
  }
}

// The first outputs of the steps of `step_outputs` outputs that cover outputs
// 0 .. outputs - 1 (outputs >= step_outputs), in order, for a range-for:
// `for (const int x : Steps<32>{outputs})`. The last step may overlap the one
// before; it writes the same values. Plain inline code, so that it is
// compiled for whichever instruction set its caller targets; kept to plain
// ints, as the AVX2 passes otherwise lose their sums from the registers.
template <int step_outputs>
struct Steps {
  struct Iterator {
    int step;
    int last;  // the first output of the last step
    int operator*() const { return step < last ? step : last; }
    Iterator& operator++() {
      step += step_outputs;
      return *this;
    }
    // The last step may pass the end by up to a step.
    bool operator!=(const Iterator& end) const { return step < end.step; }
  };
  int outputs;
  Iterator begin() const { return {0, outputs - step_outputs}; }
  Iterator end() const { return {outputs, 0}; }
};

// Writes the first `count` rows of the strip (`outputs` >= 16 outputs each)
// as the result's rows first_y0 + 1 onwards, at columns 1 .. outputs.
[[gnu::always_inline]] inline void write_strip(const ResultStrip& strip, int count, int outputs, int first_y0,
                                               ResultImage& result) {
  for (const int x0 : Steps<strip_rows>{outputs}) {
    std::array<ByteLanes, strip_rows> block;
#pragma GCC unroll 16
    for (std::size_t j = 0; j < strip_rows; ++j) {
      std::memcpy(&block[j], &strip.rows[j][static_cast<std::size_t>(x0)], sizeof block[j]);
    }
    transpose_block(block);
#pragma GCC unroll 16
    for (std::size_t i = 0; i < strip_rows; ++i) {
      std::uint8_t* column = &result.at(x0 + 1 + static_cast<int>(i), first_y0 + 1);
      if (count == strip_rows) {
        std::memcpy(column, &block[i], sizeof block[i]);
      } else {
        std::memcpy(column, &block[i], static_cast<std::size_t>(count));
      }
    }
  }
}

}  // namespace convolver
