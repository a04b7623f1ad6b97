// The 16-bit pass, sixteen outputs of a row at a time. Each lane is one
// output's accumulator: products and sums are taken in uint16_t lanes, where
// they wrap exactly as FixedArithmetic::add_tap does.

#include <algorithm>
#include <array>
#include <cstring>

#include "convolve/convolve_rows.hpp"

namespace convolver {
namespace {

constexpr int lanes = 16;
using Bytes = std::uint8_t __attribute__((vector_size(lanes)));
using Words = std::uint16_t __attribute__((vector_size(2 * lanes)));
using SignedWords = std::int16_t __attribute__((vector_size(2 * lanes)));

}  // namespace

__attribute__((target_clones("avx2", "default")))
void convolve_rows(const KernelMatrix<std::int16_t>& kernel, const Screen& screen, int width, int height, int shift,
                   ResultImage& result) {
  const int outputs = width - 2;
  const SignedWords zero{};
  const SignedWords top_value = zero + 255;
  std::array<std::uint8_t, screen_width> values{};
  for (int y0 = 0; y0 + 3 <= height; ++y0) {
    const std::uint8_t* top = &screen.pixels[pixel_offset(0, y0)];
    for (int step = 0; step < outputs; step += lanes) {
      // The last step may overlap the one before; it writes the same values.
      const int x = std::min(step, outputs - lanes);
      Words sum{};
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
          Bytes pixels;
          std::memcpy(&pixels, top + r * screen_width + x + c, sizeof pixels);
          sum += static_cast<std::uint16_t>(kernel[r][c]) * __builtin_convertvector(pixels, Words);
        }
      }
      SignedWords value = reinterpret_cast<SignedWords>(sum);
      value = value < zero ? zero : value > top_value ? top_value : value;
      const Bytes bytes = __builtin_convertvector(value >> shift, Bytes);
      std::memcpy(&values[x], &bytes, sizeof bytes);
    }
    for (int x0 = 0; x0 < outputs; ++x0) result.at(x0 + 1, y0 + 1) = values[x0];
  }
}

}  // namespace convolver
