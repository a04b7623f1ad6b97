#pragma once
// The pass over whole rows of the Screen at once, many outputs per step in
// vector registers. Each output is computed with exactly the operations of
// its arithmetic's add_tap and to_value, tap by tap in the same order, so the
// results are those of convolve_pixel bit for bit.

#include <array>
#include <cstdint>

#include "kernel/kernel_matrix.hpp"
#include "picture/result_image.hpp"
#include "picture/screen.hpp"

namespace convolver {

// The outputs of a row that one step computes; the narrowest picture the row
// passes take has that many outputs.
inline constexpr int row_step_outputs = 32;
inline constexpr int min_row_pass_width = row_step_outputs + 2;

// The instruction sets the row passes are built for: the compiler's baseline
// for the target (SSE2 on x86-64; any processor), and on x86 AVX2 with the
// fused multiply-add, taken only where the processor has both.
enum class InstructionSet { baseline, avx2_fma };

bool runs_here(InstructionSet code);
InstructionSet fastest_instruction_set();

// The output rows a pass gathers before it writes them to the result as one
// strip: row j of the strip, outputs x0 = 0 .. width - 3.
inline constexpr int strip_rows = 16;
struct ResultStrip {
  std::array<PixelRow, strip_rows> rows;
};

// The three picture rows a pass reads at a time, each widened once to the
// type its arithmetic takes.
template <class Element>
using WidenedRows = std::array<std::array<Element, screen_width>, 3>;

// The memory a row pass works in, lent by its caller, so that a test can put
// guard bytes around each part: the picture rows as 16-bit words (the fixed
// pass), floats (the fused float pass) or doubles (the other float passes),
// and the strip.
struct RowPassMemory {
  WidenedRows<std::uint16_t>& words;
  WidenedRows<float>& floats;
  WidenedRows<double>& doubles;
  ResultStrip& strip;
};

// One of each part. Only the strip starts at 0: each pass writes its
// picture rows before it reads them.
struct RowPassBuffers {
  WidenedRows<std::uint16_t> words;
  WidenedRows<float> floats;
  WidenedRows<double> doubles;
  ResultStrip strip{};
  RowPassMemory memory() { return {words, floats, doubles, strip}; }
};

// Fills `result` for the top-left `width` x `height` pixels of `screen`
// (min_row_pass_width <= width <= 320, height <= 200) with the code `code`,
// which must run here, in `memory`. `shift` is the scale's shift count, at
// most 8 (every value is below 256).
void convolve_rows(InstructionSet code, const KernelMatrix<std::int16_t>& kernel, const Screen& screen, int width,
                   int height, int shift, ResultImage& result, const RowPassMemory& memory);
void convolve_rows(InstructionSet code, const KernelMatrix<float>& kernel, const Screen& screen, int width, int height,
                   int shift, ResultImage& result, const RowPassMemory& memory);

}  // namespace convolver
