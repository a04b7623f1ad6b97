// The 16-bit pass, 32 outputs of a row at a time. Each lane is one output's
// accumulator: products and sums are taken in uint16_t lanes, where they
// wrap exactly as FixedArithmetic::add_tap does. The code is generic; the
// vectors are as wide as the instruction set's registers (16 bytes in the
// baseline, 32 with AVX2), as wider ones are split badly.

#include <cstring>

#include "convolve/convolve_rows.hpp"
#include "convolve/result_strip.hpp"

namespace convolver {
namespace {

// The vector types of `lanes` outputs (spelled out for each width: the
// compiler ignores vector sizes that depend on a template parameter).
template <int lanes>
struct Lanes;
template <>
struct Lanes<8> {
  using Bytes = std::uint8_t __attribute__((vector_size(8)));
  using Words = std::uint16_t __attribute__((vector_size(16)));
  using SignedWords = std::int16_t __attribute__((vector_size(16)));
  static constexpr int vectors = row_step_outputs / 8;
};
#if defined(__x86_64__) || defined(__i386__)
template <>
struct Lanes<16> {
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  using Words = std::uint16_t __attribute__((vector_size(32)));
  using SignedWords = std::int16_t __attribute__((vector_size(32)));
  static constexpr int vectors = row_step_outputs / 16;
};
#endif

template <int lanes>
[[gnu::always_inline]] inline void fixed_row(const KernelMatrix<std::int16_t>& kernel, const Screen& screen, int width,
                                             int y0, int shift, PixelRow& values) {
  using Bytes = typename Lanes<lanes>::Bytes;
  using Words = typename Lanes<lanes>::Words;
  using SignedWords = typename Lanes<lanes>::SignedWords;
  constexpr int vectors = Lanes<lanes>::vectors;
  const int outputs = width - 2;
  const SignedWords zero{};
  const SignedWords top_value = zero + 255;
  const std::uint8_t* top = &screen.pixels[pixel_offset(0, y0)];
  for (const int x : Steps<row_step_outputs>{outputs}) {
    Words sums[vectors] = {};
    for (int r = 0; r < 3; ++r) {
      for (int c = 0; c < 3; ++c) {
        const auto weight = static_cast<std::uint16_t>(weight_at(kernel, r, c));
        for (int v = 0; v < vectors; ++v) {
          Bytes pixels;
          std::memcpy(&pixels, top + r * screen_width + x + v * lanes + c, sizeof pixels);
          sums[v] += weight * __builtin_convertvector(pixels, Words);
        }
      }
    }
    for (int v = 0; v < vectors; ++v) {
      SignedWords value = reinterpret_cast<SignedWords>(sums[v]);
      value = value < zero ? zero : value > top_value ? top_value : value;
      const Bytes bytes = __builtin_convertvector(value >> shift, Bytes);
      std::memcpy(&values[static_cast<std::size_t>(x + v * lanes)], &bytes, sizeof bytes);
    }
  }
}

template <int lanes>
[[gnu::always_inline]] inline void fixed_rows(const KernelMatrix<std::int16_t>& kernel, const Screen& screen, int width,
                                              int height, int shift, ResultImage& result) {
  pass_in_strips(
      width, height, result, [&](int y0, PixelRow& values) __attribute__((always_inline)) {
        fixed_row<lanes>(kernel, screen, width, y0, shift, values);
      });
}

#if defined(__x86_64__) || defined(__i386__)
[[gnu::target("avx2")]] void fixed_rows_avx2(const KernelMatrix<std::int16_t>& kernel, const Screen& screen, int width,
                                             int height, int shift, ResultImage& result) {
  fixed_rows<16>(kernel, screen, width, height, shift, result);
}
#endif

}  // namespace

void convolve_rows(InstructionSet code, const KernelMatrix<std::int16_t>& kernel, const Screen& screen, int width,
                   int height, int shift, ResultImage& result) {
#if defined(__x86_64__) || defined(__i386__)
  if (code == InstructionSet::avx2_fma) {
    fixed_rows_avx2(kernel, screen, width, height, shift, result);
    return;
  }
#endif
  static_cast<void>(code);
  fixed_rows<8>(kernel, screen, width, height, shift, result);
}

}  // namespace convolver
