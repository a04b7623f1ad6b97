#pragma once
// The pass over whole rows of the Screen at once, many outputs per step in
// vector registers. Each output is computed with exactly the operations of
// its arithmetic's add_tap and to_value, tap by tap in the same order, so the
// results are those of convolve_pixel bit for bit.

#include <cstdint>

#include "kernel/kernel_matrix.hpp"
#include "picture/result_image.hpp"
#include "picture/screen.hpp"

namespace convolver {

// The outputs of a row that one step computes; the narrowest picture the row
// passes take has that many outputs, narrower ones take the pixel-by-pixel pass.
inline constexpr int row_step_outputs = 32;
inline constexpr int min_row_pass_width = row_step_outputs + 2;

// The instruction sets the row passes are built for: the compiler's baseline
// for the target (SSE2 on x86-64; any processor), and on x86 AVX2 with the
// fused multiply-add, taken only where the processor has both.
enum class InstructionSet { baseline, avx2_fma };

bool runs_here(InstructionSet code);
InstructionSet fastest_instruction_set();

// Fills `result` for the top-left `width` x `height` pixels of `screen`
// (min_row_pass_width <= width <= 320, height <= 200) with the code `code`,
// which must run here. `shift` is the scale's shift count, at most 8 (every
// value is below 256).
void convolve_rows(InstructionSet code, const KernelMatrix<std::int16_t>& kernel, const Screen& screen, int width,
                   int height, int shift, ResultImage& result);
void convolve_rows(InstructionSet code, const KernelMatrix<float>& kernel, const Screen& screen, int width, int height,
                   int shift, ResultImage& result);

}  // namespace convolver
