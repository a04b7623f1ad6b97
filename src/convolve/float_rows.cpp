// The single-precision pass, 32 outputs of a row at a time. Each output's
// accumulator is held in double but is always a float value: every tap adds
// the exact product in double and rounds the sum to float, as
// FloatArithmetic::add_tap does. That rounding makes each output a chain of
// nine dependent steps; a step's outputs make independent chains, which
// keeps the processor busy. The AVX2 code is written out in intrinsics, as
// the compiler splits the generic vectors' conversions into halves there.
//
// The two conversions per tap bound that pass. For most kernels there is a
// shortcut: when every tap's sum is exact in double, rounding it to float is
// the one rounding of the exact sum, which is just what a single-precision
// fused multiply-add gives, eight outputs at a time. The AVX2 code takes it
// for the kernels where that is proven (fused_taps_are_exact). Where each
// weight also has at most 16 significant bits, every product with a pixel
// is exact in single precision too, and the float addition is that one
// rounding: the baseline code then adds four floats to a vector, with no
// conversions (weights_are_short).

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#endif

#include <algorithm>
#include <array>
#include <bit>
#include <climits>
#include <cmath>
#include <cstring>

#include "convolve/arithmetic.hpp"
#include "convolve/convolve_rows.hpp"
#include "convolve/float_lanes.hpp"
#include "convolve/row_pass.hpp"

namespace convolver {
namespace {

// The generic code's vectors: two doubles, the width of SSE2's registers
// (and of other processors' vector registers); wider ones are split badly.
constexpr int generic_lanes = 2;
constexpr int generic_chains = 8;
using Doubles = double __attribute__((vector_size(generic_lanes * sizeof(double))));
using Floats = float __attribute__((vector_size(generic_lanes * sizeof(float))));
using Ints = std::int32_t __attribute__((vector_size(generic_lanes * sizeof(std::int32_t))));
using LaneBytes = std::uint8_t __attribute__((vector_size(generic_lanes)));

// Four pixels at a time, widened in vector registers.
using FourBytes = std::uint8_t __attribute__((vector_size(4)));
using FourInts = std::int32_t __attribute__((vector_size(16)));
using FourDoubles = double __attribute__((vector_size(32)));

// Whether, for every picture, each tap's sum (the float accumulator plus the
// exact product of a weight and a pixel) is exact in double. Every product
// is a multiple of 2^lowest, the place of the lowest significand bit of the
// weights, and so is every accumulator: rounding a multiple of 2^lowest to
// float gives a multiple of its last place, which is 2^lowest or coarser,
// or the value itself. A multiple of 2^lowest below 2^(lowest + 53) fits
// the double's 53 bits. The sums stay below 255 times the weights' absolute
// sum, raised by at most 2^-24 per tap by the roundings; below 2^127, no sum
// overflows either. Infinite and NaN weights take the double pass.
bool fused_taps_are_exact(const KernelMatrix<float>& kernel) {
  double bound = 0.0;
  int lowest = INT_MAX;
  for (const auto& row : kernel) {
    for (const float weight : row) {
      if (!std::isfinite(weight)) return false;
      if (weight == 0.0f) continue;
      int exponent = 0;
      std::frexp(weight, &exponent);
      // weight = m x 2^exponent with 0.5 <= |m| < 1 and 24 bits in m.
      lowest = std::min(lowest, exponent - 24);
      bound += 255.0 * std::fabs(static_cast<double>(weight));
    }
  }
  if (lowest == INT_MAX) return true;
  bound *= 1.0 + 0x1p-20;
  return bound < std::ldexp(1.0, lowest + 53) && bound < 0x1p127;
}

// Picture rows widened to doubles: each pixel is converted once, not once
// per tap.
void load_row(const PictureRows& picture, int y, double* row) {
  const PictureRow pixels = picture_row(picture, y);
  SixteenPixels gathered;
  for (int x = 0; x < pixels.width; x += widening_step) {
    const std::uint8_t* sixteen = pixels.sixteen(x, gathered);
    for (int i = 0; i < widening_step; i += 4) {
      FourBytes bytes;
      std::memcpy(&bytes, sixteen + i, sizeof bytes);
      const FourDoubles doubles = __builtin_convertvector(__builtin_convertvector(bytes, FourInts), FourDoubles);
      std::memcpy(row + x + i, &doubles, sizeof doubles);
    }
  }
}

// Outputs x .. x + 2 x generic_chains - 1 of the row whose neighbourhoods
// start in the picture rows `taps_rows`: as many chains as the baseline's
// sixteen registers hold with the weight and a pixel, all nine taps unrolled.
void float_half_step(const std::array<double, 9>& weights, const std::array<const double*, 3>& taps_rows, int x,
                     int shift, std::uint8_t* values) {
  std::array<Doubles, generic_chains> sums{};
#pragma GCC unroll 9
  for (int tap = 0; tap < 9; ++tap) {
    const double* row = taps_rows[static_cast<std::size_t>(tap / 3)] + x + tap % 3;
    const double weight = weights[static_cast<std::size_t>(tap)];
#pragma GCC unroll 8
    for (int v = 0; v < generic_chains; ++v) {
      Doubles pixels;
      std::memcpy(&pixels, row + v * generic_lanes, sizeof pixels);
      const Doubles sum = sums[static_cast<std::size_t>(v)] + weight * pixels;
      sums[static_cast<std::size_t>(v)] = __builtin_convertvector(__builtin_convertvector(sum, Floats), Doubles);
    }
  }
  const Doubles zero{};
  const Doubles top_value = zero + 255.0;
#pragma GCC unroll 8
  for (int v = 0; v < generic_chains; ++v) {
    // A NaN fails both tests and becomes 0, as it does in to_value.
    Doubles sum = sums[static_cast<std::size_t>(v)] > zero ? sums[static_cast<std::size_t>(v)] : zero;
    sum = sum < top_value ? sum : top_value;
    // Half up: add 0.5 in double, round to float, truncate.
    const Ints value = __builtin_convertvector(__builtin_convertvector(sum + 0.5, Floats), Ints) >> shift;
    const LaneBytes bytes = __builtin_convertvector(value, LaneBytes);
    std::memcpy(values + x + v * generic_lanes, &bytes, sizeof bytes);
  }
}

void float_row(const std::array<double, 9>& weights, const WidenedRows<double>& rows, int width, int y0, int shift,
               std::uint8_t* values) {
  const int outputs = width - 2;
  const std::array<const double*, 3> taps_rows = {rows.row(y0), rows.row(y0 + 1), rows.row(y0 + 2)};
  for (const int x : Steps<row_step_outputs>{outputs}) {
    for (int half = 0; half < row_step_outputs; half += generic_lanes * generic_chains) {
      float_half_step(weights, taps_rows, x + half, shift, values);
    }
  }
}

// The kernel's weights in tap order, as `Weight`.
template <class Weight>
std::array<Weight, 9> tap_weights(const KernelMatrix<float>& kernel) {
  std::array<Weight, 9> weights;
  for (int tap = 0; tap < 9; ++tap) weights[static_cast<std::size_t>(tap)] = weight_at(kernel, tap / 3, tap % 3);
  return weights;
}

template <class Outputs>
void float_rows(const KernelMatrix<float>& kernel, const PictureRows& picture, int shift, const Outputs& outputs,
                const RowPassMemory& memory) {
  const std::array<double, 9> weights = tap_weights<double>(kernel);
  const WidenedRows<double> rows = widened_rows(memory.doubles, picture.width);
  pass_rows(
      picture, outputs, [&](int y) __attribute__((always_inline)) { load_row(picture, y, rows.row(y)); },
      [&](int y0, std::uint8_t* values)
          __attribute__((always_inline)) { float_row(weights, rows, picture.width, y0, shift, values); });
}

#if !defined(CONVOLVER_X87_ARITHMETIC)
// The pass for kernels of short weights where single-precision operations
// round to single precision: each product is exact, so the float addition
// is the tap's one rounding of the exact sum, as in the fused pass, with
// four floats to a vector (SSE2's width) and no conversions.
using float_lanes::four_lanes;
using float_lanes::FourFloats;
constexpr int four_lane_vectors = row_step_outputs / four_lanes;

// Whether every weight has at most short_weight_bits significant bits:
// then each product with a pixel (8 bits) has at most 24 and is exact in
// single precision (the weights' range is bounded by fused_taps_are_exact,
// and a subnormal weight's products stay on its grid).
constexpr int short_weight_bits = 16;
bool weights_are_short(const KernelMatrix<float>& kernel) {
  for (const auto& row : kernel) {
    for (const float weight : row) {
      if (!std::isfinite(weight)) return false;
      if (weight == 0.0f) continue;
      int exponent = 0;
      // The significand as a 24-bit integer: its bits from the lowest set one up.
      const auto significand = static_cast<std::uint32_t>(std::ldexp(std::fabs(std::frexp(weight, &exponent)), 24));
      if (std::bit_width(significand >> std::countr_zero(significand)) > short_weight_bits) return false;
    }
  }
  return true;
}

static_assert(float_lanes::pixels_per_load == widening_step);
void load_float_row(const PictureRows& picture, int y, float* row) {
  const PictureRow pixels = picture_row(picture, y);
  SixteenPixels gathered;
  for (int x = 0; x < pixels.width; x += widening_step) {
    float_lanes::load_sixteen(pixels.sixteen(x, gathered), row + x);
  }
}

// Outputs x .. x + 31 of the row whose neighbourhoods start in the picture
// rows `taps_rows`: eight independent chains, all nine taps unrolled.
void short_weight_step(const std::array<float, 9>& weights, const std::array<const float*, 3>& taps_rows, int x,
                       int shift, std::uint8_t* values) {
  std::array<FourFloats, four_lane_vectors> sums{};
#pragma GCC unroll 9
  for (int tap = 0; tap < 9; ++tap) {
    const float* row = taps_rows[static_cast<std::size_t>(tap / 3)] + x + tap % 3;
    const float weight = weights[static_cast<std::size_t>(tap)];
#pragma GCC unroll 8
    for (int v = 0; v < four_lane_vectors; ++v) {
      FourFloats pixels;
      std::memcpy(&pixels, row + v * four_lanes, sizeof pixels);
      sums[static_cast<std::size_t>(v)] += weight * pixels;
    }
  }
#pragma GCC unroll 2
  for (int v = 0; v < four_lane_vectors; v += 4) {
    float_lanes::finish_sixteen(&sums[static_cast<std::size_t>(v)], shift, values + x + v * four_lanes);
  }
}

template <class Outputs>
void short_weight_rows(const KernelMatrix<float>& kernel, const PictureRows& picture, int shift, const Outputs& outputs,
                       const RowPassMemory& memory) {
  const std::array<float, 9> weights = tap_weights<float>(kernel);
  const WidenedRows<float> rows = widened_rows(memory.floats, picture.width);
  pass_rows(
      picture, outputs, [&](int y) __attribute__((always_inline)) { load_float_row(picture, y, rows.row(y)); },
      [&](int y0, std::uint8_t* values) __attribute__((always_inline)) {
        const std::array<const float*, 3> taps_rows = {rows.row(y0), rows.row(y0 + 1), rows.row(y0 + 2)};
        for (const int x : Steps<row_step_outputs>{picture.width - 2}) {
          short_weight_step(weights, taps_rows, x, shift, values);
        }
      });
}
#endif

#if defined(__x86_64__) || defined(__i386__)
// The AVX2 code's vectors of four doubles.
constexpr int lanes = 4;
constexpr int vectors = row_step_outputs / lanes;

[[gnu::target("avx2,fma")]] void load_row_avx2(const PictureRows& picture, int y, double* row) {
  const PictureRow pixels = picture_row(picture, y);
  SixteenPixels gathered;
  for (int x = 0; x < pixels.width; x += widening_step) {
    const std::uint8_t* sixteen = pixels.sixteen(x, gathered);
    for (int i = 0; i < widening_step; i += lanes) {
      std::int32_t four;
      std::memcpy(&four, sixteen + i, sizeof four);
      _mm256_storeu_pd(row + x + i, _mm256_cvtepi32_pd(_mm_cvtepu8_epi32(_mm_cvtsi32_si128(four))));
    }
  }
}

[[gnu::target("avx2,fma")]] void float_row_avx2(const std::array<double, 9>& weights, const WidenedRows<double>& rows,
                                                int width, int y0, int shift, std::uint8_t* values) {
  const int outputs = width - 2;
  const __m128i shift_count = _mm_cvtsi32_si128(shift);
  for (const int x : Steps<row_step_outputs>{outputs}) {
    __m256d sums[vectors];
    for (__m256d& sum : sums) sum = _mm256_setzero_pd();
    for (int r = 0; r < 3; ++r) {
      const double* row = rows.row(y0 + r) + x;
      for (int c = 0; c < 3; ++c) {
        const __m256d weight = _mm256_broadcast_sd(&weights[static_cast<std::size_t>(3 * r + c)]);
        // Unrolled, so that the sums stay in registers.
#pragma GCC unroll 8
        for (int v = 0; v < vectors; ++v) {
          const __m256d sum = _mm256_add_pd(sums[v], _mm256_mul_pd(weight, _mm256_loadu_pd(row + v * lanes + c)));
          sums[v] = _mm256_cvtps_pd(_mm256_cvtpd_ps(sum));
        }
      }
    }
    __m128i value[vectors];
    for (int v = 0; v < vectors; ++v) {
      // max and min take their second operand for a NaN: a NaN becomes 0,
      // as it does in to_value.
      __m256d sum = _mm256_max_pd(sums[v], _mm256_setzero_pd());
      sum = _mm256_min_pd(sum, _mm256_set1_pd(255.0));
      // Half up: add 0.5 in double, round to float, truncate.
      const __m128 rounded = _mm256_cvtpd_ps(_mm256_add_pd(sum, _mm256_set1_pd(0.5)));
      value[v] = _mm_srl_epi32(_mm_cvttps_epi32(rounded), shift_count);
    }
    for (int v = 0; v < vectors; v += 4) {
      const __m128i bytes =
          _mm_packus_epi16(_mm_packs_epi32(value[v], value[v + 1]), _mm_packs_epi32(value[v + 2], value[v + 3]));
      std::memcpy(values + x + v * lanes, &bytes, sizeof bytes);
    }
  }
}

constexpr int float_lanes = 8;

[[gnu::target("avx2,fma")]] void load_float_row_avx2(const PictureRows& picture, int y, float* row) {
  const PictureRow pixels = picture_row(picture, y);
  SixteenPixels gathered;
  for (int x = 0; x < pixels.width; x += widening_step) {
    const std::uint8_t* sixteen = pixels.sixteen(x, gathered);
    for (int i = 0; i < widening_step; i += float_lanes) {
      const __m128i eight = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(sixteen + i));
      _mm256_storeu_ps(row + x + i, _mm256_cvtepi32_ps(_mm256_cvtepu8_epi32(eight)));
    }
  }
}

// Clamps eight sums, adds 0.5, truncates and shifts, as to_value does. The
// addition is done in float: rounding the double sum of two floats to float
// gives the correctly rounded float sum, as double has more than twice the
// float's precision plus two bits, so no second rounding can differ.
[[gnu::target("avx2,fma")]] inline __m256i finish_eight(__m256 sum, __m128i shift_count) {
  // max and min take their second operand for a NaN: a NaN becomes 0.
  sum = _mm256_min_ps(_mm256_max_ps(sum, _mm256_setzero_ps()), _mm256_set1_ps(255.0f));
  return _mm256_srl_epi32(_mm256_cvttps_epi32(_mm256_add_ps(sum, _mm256_set1_ps(0.5f))), shift_count);
}

// Outputs x .. x + 8 x vectors - 1 of the row whose neighbourhoods start in
// the picture rows `taps_rows`; all nine taps unrolled, so that the vectors'
// sums are independent chains in flight together.
template <int vectors>
[[gnu::target("avx2,fma"), gnu::always_inline]] inline void fused_step(const std::array<float, 9>& weights,
                                                                       const std::array<const float*, 3>& taps_rows,
                                                                       int x, __m128i shift_count,
                                                                       std::uint8_t* values) {
  // The first tap is a product alone: rounding weight x pixel once is what
  // a multiply-add onto 0 does, but for the sign of a zero product (-0
  // here, +0 there). A zero sum stays a zero of one sign or the other until
  // a tap adds something that is not zero, which then is the sum either
  // way; a sum of zero gives the value 0 either way. So the values are the
  // same, and the sums start in registers.
  __m256 sums[vectors];
  const __m256 first_weight = _mm256_broadcast_ss(&weights[0]);
#pragma GCC unroll 8
  for (int v = 0; v < vectors; ++v)
    sums[v] = _mm256_mul_ps(first_weight, _mm256_loadu_ps(taps_rows[0] + x + v * float_lanes));
#pragma GCC unroll 8
  for (int tap = 1; tap < 9; ++tap) {
    const float* row = taps_rows[static_cast<std::size_t>(tap / 3)] + x + tap % 3;
    const __m256 weight = _mm256_broadcast_ss(&weights[static_cast<std::size_t>(tap)]);
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v)
      sums[v] = _mm256_fmadd_ps(weight, _mm256_loadu_ps(row + v * float_lanes), sums[v]);
  }
  // Four vectors packed into 32 bytes at once; the packs work within each
  // 128-bit half, so the eight groups of four bytes are put back in order.
  const __m256i order = _mm256_setr_epi32(0, 4, 1, 5, 2, 6, 3, 7);
#pragma GCC unroll 2
  for (int v = 0; v < vectors; v += 4) {
    const __m256i words01 =
        _mm256_packs_epi32(finish_eight(sums[v], shift_count), finish_eight(sums[v + 1], shift_count));
    const __m256i words23 =
        _mm256_packs_epi32(finish_eight(sums[v + 2], shift_count), finish_eight(sums[v + 3], shift_count));
    const __m256i bytes = _mm256_permutevar8x32_epi32(_mm256_packus_epi16(words01, words23), order);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(values + x + v * float_lanes), bytes);
  }
}

[[gnu::target("avx2,fma")]] void fused_row(const std::array<float, 9>& weights, const WidenedRows<float>& rows,
                                           int width, int y0, int shift, std::uint8_t* values) {
  // Steps of 64 outputs: eight chains of four-cycle multiply-adds keep both
  // of the processor's multiply-add units busy. Then steps of 32.
  constexpr int long_vectors = 2 * row_step_outputs / float_lanes;
  constexpr int short_vectors = row_step_outputs / float_lanes;
  const int outputs = width - 2;
  const __m128i shift_count = _mm_cvtsi32_si128(shift);
  const std::array<const float*, 3> taps_rows = {rows.row(y0), rows.row(y0 + 1), rows.row(y0 + 2)};
  int x = 0;
  for (; x + 2 * row_step_outputs <= outputs; x += 2 * row_step_outputs) {
    fused_step<long_vectors>(weights, taps_rows, x, shift_count, values);
  }
  // The last step may overlap the one before; it writes the same values.
  for (; x < outputs; x += row_step_outputs) {
    fused_step<short_vectors>(weights, taps_rows, std::min(x, outputs - row_step_outputs), shift_count, values);
  }
}

template <class Outputs>
[[gnu::target("avx2,fma")]] void fused_rows(const KernelMatrix<float>& kernel, const PictureRows& picture, int shift,
                                            const Outputs& outputs, const RowPassMemory& memory) {
  const std::array<float, 9> weights = tap_weights<float>(kernel);
  const WidenedRows<float> rows = widened_rows(memory.floats, picture.width);
  pass_rows(
      picture, outputs, [&](int y) __attribute__((always_inline)) { load_float_row_avx2(picture, y, rows.row(y)); },
      [&](int y0, std::uint8_t* values)
          __attribute__((always_inline)) { fused_row(weights, rows, picture.width, y0, shift, values); });
}

template <class Outputs>
[[gnu::target("avx2,fma")]] void float_rows_avx2(const KernelMatrix<float>& kernel, const PictureRows& picture,
                                                 int shift, const Outputs& outputs, const RowPassMemory& memory) {
  const std::array<double, 9> weights = tap_weights<double>(kernel);
  const WidenedRows<double> rows = widened_rows(memory.doubles, picture.width);
  pass_rows(
      picture, outputs, [&](int y) __attribute__((always_inline)) { load_row_avx2(picture, y, rows.row(y)); },
      [&](int y0, std::uint8_t* values)
          __attribute__((always_inline)) { float_row_avx2(weights, rows, picture.width, y0, shift, values); });
}
#endif

}  // namespace

template <class Outputs>
void convolve_rows(InstructionSet code, const KernelMatrix<float>& kernel, const PictureRows& picture, int shift,
                   const Outputs& outputs, const RowPassMemory& memory) {
#if defined(__x86_64__) || defined(__i386__)
  if (code == InstructionSet::avx2_fma) {
    if (fused_taps_are_exact(kernel)) {
      fused_rows(kernel, picture, shift, outputs, memory);
    } else {
      float_rows_avx2(kernel, picture, shift, outputs, memory);
    }
    return;
  }
#endif
  static_cast<void>(code);
#if !defined(CONVOLVER_X87_ARITHMETIC)
  if (fused_taps_are_exact(kernel) && weights_are_short(kernel)) {
    short_weight_rows(kernel, picture, shift, outputs, memory);
    return;
  }
#endif
  float_rows(kernel, picture, shift, outputs, memory);
}

template void convolve_rows(InstructionSet, const KernelMatrix<float>&, const PictureRows&, int, const RowMajorOutputs&,
                            const RowPassMemory&);
template void convolve_rows(InstructionSet, const KernelMatrix<float>&, const PictureRows&, int, const ResultColumns&,
                            const RowPassMemory&);

}  // namespace convolver
