#pragma once
// Two steps of the single-precision pass for short weights, four floats to a
// vector: sixteen pixels widened to floats, and sixteen sums finished as
// values. SSE2's code where there is SSE2 (the generic vectors' conversions
// would go through a byte at a time there), else the portable code. Every
// build compiles the portable code, and the unit tests hold each against the
// arithmetic one value at a time.

#include <bit>
#include <cstdint>

#include "convolve/arithmetic.hpp"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#if !defined(CONVOLVER_X87_ARITHMETIC)
namespace convolver::float_lanes {

constexpr int four_lanes = 4;
constexpr int pixels_per_load = 16;
using FourFloats = float __attribute__((vector_size(four_lanes * sizeof(float))));
using FourInts = std::int32_t __attribute__((vector_size(four_lanes * sizeof(std::int32_t))));

namespace portable {

// The sixteen pixels from `pixels` as floats.
inline void load_sixteen(const std::uint8_t* pixels, float* floats) {
  for (int i = 0; i < pixels_per_load; ++i) floats[i] = pixels[i];
}

// Sixteen sums, four to a vector, as values: clamped, 0.5 added in float,
// truncated and shifted by `shift` (0 to 8), as the float arithmetic finishes
// a sum (no sum here is a NaN).
inline void finish_sixteen(const FourFloats* sums, int shift, std::uint8_t* bytes) {
  const FourFloats zero{};
  const FourFloats top_value = zero + 255.0f;
  for (int i = 0; i < 4; ++i) {
    FourFloats sum = sums[i] > zero ? sums[i] : zero;
    sum = sum < top_value ? sum : top_value;
    const FourInts value = __builtin_convertvector(sum + 0.5f, FourInts) >> shift;
    for (int lane = 0; lane < four_lanes; ++lane) bytes[4 * i + lane] = static_cast<std::uint8_t>(value[lane]);
  }
}

}  // namespace portable

#if defined(__SSE2__)
namespace sse2 {

inline void load_sixteen(const std::uint8_t* pixels, float* floats) {
  const __m128i zero = _mm_setzero_si128();
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pixels));
  const __m128i low = _mm_unpacklo_epi8(bytes, zero);
  const __m128i high = _mm_unpackhi_epi8(bytes, zero);
  _mm_storeu_ps(floats, _mm_cvtepi32_ps(_mm_unpacklo_epi16(low, zero)));
  _mm_storeu_ps(floats + 4, _mm_cvtepi32_ps(_mm_unpackhi_epi16(low, zero)));
  _mm_storeu_ps(floats + 8, _mm_cvtepi32_ps(_mm_unpacklo_epi16(high, zero)));
  _mm_storeu_ps(floats + 12, _mm_cvtepi32_ps(_mm_unpackhi_epi16(high, zero)));
}

inline void finish_sixteen(const FourFloats* sums, int shift, std::uint8_t* bytes) {
  const __m128i shift_count = _mm_cvtsi32_si128(shift);
  const auto value = [&](int i) {
    const __m128 sum = _mm_min_ps(_mm_max_ps(std::bit_cast<__m128>(sums[i]), _mm_setzero_ps()), _mm_set1_ps(255.0f));
    return _mm_srl_epi32(_mm_cvttps_epi32(_mm_add_ps(sum, _mm_set1_ps(0.5f))), shift_count);
  };
  const __m128i packed = _mm_packus_epi16(_mm_packs_epi32(value(0), value(1)), _mm_packs_epi32(value(2), value(3)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(bytes), packed);
}

}  // namespace sse2

using sse2::finish_sixteen;
using sse2::load_sixteen;
#else
using portable::finish_sixteen;
using portable::load_sixteen;
#endif

}  // namespace convolver::float_lanes
#endif
