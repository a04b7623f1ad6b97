// The 16-bit pass. Each lane is one output's accumulator: products and sums
// are taken in uint16_t lanes, where they wrap exactly as
// FixedArithmetic::add_tap does. Each picture row is widened to 16-bit words
// once, for the three output rows that read it; a step then takes 64
// outputs (32 near the row's end) with all nine taps unrolled, so that
// several independent sums are in flight. The code is generic; the vectors
// are as wide as the instruction set's registers (16 bytes in the baseline,
// 32 with AVX2), as wider ones are split badly.

#include <cstring>

#include "convolve/convolve_rows.hpp"
#include "convolve/row_pass.hpp"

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
};
#if defined(__x86_64__) || defined(__i386__)
template <>
struct Lanes<16> {
  using Bytes = std::uint8_t __attribute__((vector_size(16)));
  using Words = std::uint16_t __attribute__((vector_size(32)));
  using SignedWords = std::int16_t __attribute__((vector_size(32)));
};
#endif

// The outputs of a long step: two row steps.
constexpr int long_step_outputs = 2 * row_step_outputs;

// Sixteen pixels at a time, in any instruction set: the baseline widens
// them as two halves, which is quicker than two loads of eight.
using SixteenBytes = std::uint8_t __attribute__((vector_size(16)));
using SixteenWords = std::uint16_t __attribute__((vector_size(32)));

[[gnu::always_inline]] inline void load_word_row(const PictureRows& picture, int y, std::uint16_t* row) {
  const PictureRow pixels = picture_row(picture, y);
  SixteenPixels gathered;
  for (int x = 0; x < pixels.width; x += widening_step) {
    const std::uint8_t* sixteen = pixels.sixteen(x, gathered);
    SixteenBytes bytes;
    std::memcpy(&bytes, sixteen, sizeof bytes);
    const SixteenWords words = __builtin_convertvector(bytes, SixteenWords);
    std::memcpy(row + x, &words, sizeof words);
  }
}

// Outputs x .. x + outputs - 1 of the row whose neighbourhoods start in the
// picture rows `top`, `middle` and `bottom`.
template <int lanes, int outputs>
[[gnu::always_inline]] inline void fixed_step(const std::array<std::uint16_t, 9>& weights,
                                              const std::array<const std::uint16_t*, 3>& taps_rows, int x, int shift,
                                              std::uint8_t* values) {
  using Bytes = typename Lanes<lanes>::Bytes;
  using Words = typename Lanes<lanes>::Words;
  using SignedWords = typename Lanes<lanes>::SignedWords;
  constexpr int vectors = outputs / lanes;
  std::array<Words, vectors> sums{};
#pragma GCC unroll 9
  for (int tap = 0; tap < 9; ++tap) {
    const std::uint16_t* row = taps_rows[static_cast<std::size_t>(tap / 3)] + x + tap % 3;
    const std::uint16_t weight = weights[static_cast<std::size_t>(tap)];
#pragma GCC unroll 8
    for (int v = 0; v < vectors; ++v) {
      Words pixels;
      std::memcpy(&pixels, row + v * lanes, sizeof pixels);
      sums[static_cast<std::size_t>(v)] += weight * pixels;
    }
  }
  const SignedWords zero{};
  const SignedWords top_value = zero + 255;
#pragma GCC unroll 8
  for (int v = 0; v < vectors; ++v) {
    SignedWords value = reinterpret_cast<SignedWords>(sums[static_cast<std::size_t>(v)]);
    value = value < zero ? zero : value > top_value ? top_value : value;
    const Bytes bytes = __builtin_convertvector(value >> shift, Bytes);
    std::memcpy(values + x + v * lanes, &bytes, sizeof bytes);
  }
}

template <int lanes>
[[gnu::always_inline]] inline void fixed_row(const std::array<std::uint16_t, 9>& weights,
                                             const WidenedRows<std::uint16_t>& rows, int width, int y0, int shift,
                                             std::uint8_t* values) {
  const int outputs = width - 2;
  const std::array<const std::uint16_t*, 3> taps_rows = {rows.row(y0), rows.row(y0 + 1), rows.row(y0 + 2)};
  int x = 0;
  for (; x + long_step_outputs <= outputs; x += long_step_outputs) {
    fixed_step<lanes, long_step_outputs>(weights, taps_rows, x, shift, values);
  }
  // The last step may overlap the one before; it writes the same values.
  for (; x < outputs; x += row_step_outputs) {
    fixed_step<lanes, row_step_outputs>(weights, taps_rows, std::min(x, outputs - row_step_outputs), shift, values);
  }
}

template <int lanes, class Outputs>
[[gnu::always_inline]] inline void fixed_rows(const KernelMatrix<std::int16_t>& kernel, const PictureRows& picture,
                                              int shift, const Outputs& outputs, const RowPassMemory& memory) {
  std::array<std::uint16_t, 9> weights;
  for (int tap = 0; tap < 9; ++tap)
    weights[static_cast<std::size_t>(tap)] = static_cast<std::uint16_t>(weight_at(kernel, tap / 3, tap % 3));
  const WidenedRows<std::uint16_t> rows = widened_rows(memory.words, picture.width);
  pass_rows(
      picture, outputs, [&](int y) __attribute__((always_inline)) { load_word_row(picture, y, rows.row(y)); },
      [&](int y0, std::uint8_t* values)
          __attribute__((always_inline)) { fixed_row<lanes>(weights, rows, picture.width, y0, shift, values); });
}

#if defined(__x86_64__) || defined(__i386__)
template <class Outputs>
[[gnu::target("avx2")]] void fixed_rows_avx2(const KernelMatrix<std::int16_t>& kernel, const PictureRows& picture,
                                             int shift, const Outputs& outputs, const RowPassMemory& memory) {
  fixed_rows<16>(kernel, picture, shift, outputs, memory);
}
#endif

template <class Outputs>
void fixed_rows_baseline(const KernelMatrix<std::int16_t>& kernel, const PictureRows& picture, int shift,
                         const Outputs& outputs, const RowPassMemory& memory) {
  fixed_rows<8>(kernel, picture, shift, outputs, memory);
}

}  // namespace

template <class Outputs>
void convolve_rows(InstructionSet code, const KernelMatrix<std::int16_t>& kernel, const PictureRows& picture, int shift,
                   const Outputs& outputs, const RowPassMemory& memory) {
#if defined(__x86_64__) || defined(__i386__)
  if (code == InstructionSet::avx2_fma) {
    fixed_rows_avx2(kernel, picture, shift, outputs, memory);
    return;
  }
#endif
  static_cast<void>(code);
  fixed_rows_baseline(kernel, picture, shift, outputs, memory);
}

template void convolve_rows(InstructionSet, const KernelMatrix<std::int16_t>&, const PictureRows&, int,
                            const RowMajorOutputs&, const RowPassMemory&);
template void convolve_rows(InstructionSet, const KernelMatrix<std::int16_t>&, const PictureRows&, int,
                            const ResultColumns&, const RowPassMemory&);

}  // namespace convolver
