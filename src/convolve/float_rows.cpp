// The single-precision pass, four outputs of a row at a time in AVX
// registers. Each output's accumulator is held in double but is always a
// float value: every tap adds the exact product in double and rounds the sum
// to float, as FloatArithmetic::add_tap does. That rounding makes each output
// a chain of nine dependent steps, so the taps are applied one at a time to
// the whole row, whose outputs are independent of each other. Processors
// without AVX2 take the same arithmetic one output at a time.

#include <immintrin.h>

#include <algorithm>
#include <array>
#include <cstring>

#include "convolve/arithmetic.hpp"
#include "convolve/convolve_rows.hpp"

namespace convolver {
namespace {

constexpr int lanes = 4;
// A row as doubles, with room for the last step's columns past the picture.
using DoubleRow = std::array<double, screen_width + 2 * lanes>;

[[gnu::target("avx2")]] void load_row(const std::uint8_t* pixels, int width, DoubleRow& row) {
  // Whole steps of four stay inside the Screen's row: width <= 320 = 80 x 4.
  for (int x = 0; x < width; x += lanes) {
    std::int32_t four;
    std::memcpy(&four, pixels + x, sizeof four);
    _mm256_storeu_pd(&row[x], _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four))));
  }
}

[[gnu::target("avx2")]] void convolve_rows_avx2(const KernelMatrix<float>& kernel, const Screen& screen, int width,
                                                int height, int shift, ResultImage& result) {
  const int outputs = width - 2;
  // Picture row y is rows[y % 3].
  std::array<DoubleRow, 3> rows{};
  load_row(&screen.pixels[pixel_offset(0, 0)], width, rows[0]);
  load_row(&screen.pixels[pixel_offset(0, 1)], width, rows[1]);
  DoubleRow sums{};
  const __m128i shift_count = _mm_cvtsi32_si128(shift);
  for (int y0 = 0; y0 + 3 <= height; ++y0) {
    load_row(&screen.pixels[pixel_offset(0, y0 + 2)], width, rows[(y0 + 2) % 3]);
    sums.fill(0.0);
    for (int r = 0; r < 3; ++r) {
      const DoubleRow& row = rows[(y0 + r) % 3];
      for (int c = 0; c < 3; ++c) {
        const __m256d weight = _mm256_set1_pd(kernel[r][c]);
        for (int x = 0; x < outputs; x += lanes) {
          const __m256d product = _mm256_mul_pd(weight, _mm256_loadu_pd(&row[x + c]));
          const __m256d sum = _mm256_add_pd(_mm256_loadu_pd(&sums[x]), product);
          _mm256_storeu_pd(&sums[x], _mm256_cvtps_pd(_mm256_cvtpd_ps(sum)));
        }
      }
    }
    std::array<std::uint8_t, screen_width + lanes> values{};
    for (int x = 0; x < outputs; x += lanes) {
      // max and min take their second operand for a NaN: a NaN becomes 0,
      // as it does in to_value.
      __m256d sum = _mm256_max_pd(_mm256_loadu_pd(&sums[x]), _mm256_setzero_pd());
      sum = _mm256_min_pd(sum, _mm256_set1_pd(255.0));
      // Half up: add 0.5 in double, round to float, truncate.
      const __m128 rounded = _mm256_cvtpd_ps(_mm256_add_pd(sum, _mm256_set1_pd(0.5)));
      __m128i value = _mm_srl_epi32(_mm_cvttps_epi32(rounded), shift_count);
      value = _mm_packus_epi16(_mm_packs_epi32(value, value), value);
      const std::int32_t four = _mm_cvtsi128_si32(value);
      std::memcpy(&values[x], &four, sizeof four);
    }
    for (int x0 = 0; x0 < outputs; ++x0) result.at(x0 + 1, y0 + 1) = values[x0];
  }
}

void convolve_rows_one_by_one(const KernelMatrix<float>& kernel, const Screen& screen, int width, int height,
                              int shift, ResultImage& result) {
  for (int y0 = 0; y0 + 3 <= height; ++y0) {
    for (int x0 = 0; x0 + 3 <= width; ++x0) {
      float sum = 0.0f;
      for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) sum = FloatArithmetic::add_tap(sum, kernel[r][c], screen.pixels[pixel_offset(x0 + c, y0 + r)]);
      }
      result.at(x0 + 1, y0 + 1) = static_cast<std::uint8_t>(FloatArithmetic::to_value(sum) >> shift);
    }
  }
}

}  // namespace

void convolve_rows(const KernelMatrix<float>& kernel, const Screen& screen, int width, int height, int shift,
                   ResultImage& result) {
  if (__builtin_cpu_supports("avx2")) {
    convolve_rows_avx2(kernel, screen, width, height, shift, result);
  } else {
    convolve_rows_one_by_one(kernel, screen, width, height, shift, result);
  }
}

}  // namespace convolver
