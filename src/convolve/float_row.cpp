// The single-precision pass over a row, eight outputs at a time. Each lane is
// one output's accumulator, held in double but always a float value: every
// tap adds the exact product in double and rounds the sum to float, as
// FloatArithmetic::add_tap does.

#include <algorithm>
#include <cstring>

#include "convolve/convolve_rows.hpp"

namespace convolver {
namespace {

constexpr int lanes = 8;
using Bytes = std::uint8_t __attribute__((vector_size(lanes)));
using Ints = std::int32_t __attribute__((vector_size(4 * lanes)));
using Floats = float __attribute__((vector_size(4 * lanes)));
using Doubles = double __attribute__((vector_size(8 * lanes)));

}  // namespace

__attribute__((target_clones("avx2", "default")))
void convolve_row(const KernelMatrix<float>& kernel, const std::uint8_t* top, std::size_t stride, int outputs,
                  int shift, std::uint8_t* out) {
  const Doubles zero{};
  const Doubles top_value = zero + 255;
  for (int step = 0; step < outputs; step += lanes) {
    // The last step may overlap the one before; it writes the same values.
    const int x = std::min(step, outputs - lanes);
    Doubles sum{};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        Bytes pixels;
        std::memcpy(&pixels, top + r * stride + x + c, sizeof pixels);
        const Doubles in_double = sum + static_cast<double>(kernel[r][c]) * __builtin_convertvector(pixels, Doubles);
        sum = __builtin_convertvector(__builtin_convertvector(in_double, Floats), Doubles);
      }
    }
    sum = sum < zero ? zero : sum > top_value ? top_value : sum;
    // A NaN passes both tests; it has no integer value, so it stores 0.
    sum = sum == sum ? sum : zero;
    // Half up: add 0.5 in double, round to float, truncate.
    const Ints value = __builtin_convertvector(__builtin_convertvector(sum + 0.5, Floats), Ints);
    const Bytes bytes = __builtin_convertvector(value >> shift, Bytes);
    std::memcpy(out + x, &bytes, sizeof bytes);
  }
}

}  // namespace convolver
