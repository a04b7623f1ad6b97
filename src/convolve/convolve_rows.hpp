#pragma once
// The pass over whole rows of a picture at once, many outputs per step in
// vector registers. Each output is computed with exactly the operations of
// its arithmetic's add_tap and to_value, tap by tap in the same order, so the
// results are those of convolve_pixel bit for bit.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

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

// The picture a pass reads: `width` x `height` colour indices, pixel (x, y)
// at pixels[y * row_stride + x * column_stride], for any strides (negative
// ones too).
struct PictureRows {
  const std::uint8_t* pixels;
  std::ptrdiff_t row_stride;
  std::ptrdiff_t column_stride;
  int width;
  int height;
};

// The top-left `width` x `height` pixels of the Screen.
inline PictureRows screen_rows(const Screen& screen, int width, int height) {
  return {screen.pixels.data(), screen_width, 1, width, height};
}

// Where a pass writes its outputs, a row at a time. Each output goes to the
// pixel at the centre of its neighbourhood; the frame is left as it is.
//
// A row-major array: pixel (x, y) at pixels[y * row_stride + x], each output
// row written straight into it.
struct RowMajorOutputs {
  std::uint8_t* pixels;
  std::ptrdiff_t row_stride;
};

// The Screen's ResultImage, held column by column: the pass gathers sixteen
// output rows in `strip` and writes them as sixteen bytes per column.
inline constexpr int strip_rows = 16;
struct ResultStrip {
  std::array<PixelRow, strip_rows> rows;
};
struct ResultColumns {
  ResultImage& result;
  ResultStrip& strip;
};

// The passes widen each picture row once to the type their arithmetic
// takes, sixteen pixels at a time, into rows of this many elements.
inline constexpr int widening_step = 16;
inline constexpr std::size_t widened_row_length(int width) {
  return static_cast<std::size_t>((width + widening_step - 1) / widening_step * widening_step);
}

// The memory a row pass works in, lent by its caller, so that a test can put
// guard bytes around each part: three picture rows of widened_row_length
// elements each, as 16-bit words (the fixed pass), floats (the passes that
// add in single precision) or doubles (the other float passes). Each pass
// writes its rows before it reads them.
struct RowPassMemory {
  std::span<std::uint16_t> words;
  std::span<float> floats;
  std::span<double> doubles;
};

// Memory of its own for pictures up to `width` pixels wide, left
// uninitialised: each pass writes its rows before it reads them.
class RowPassBuffers {
 public:
  explicit RowPassBuffers(int width)
      : length_(3 * widened_row_length(width)),
        words_(new std::uint16_t[length_]),
        floats_(new float[length_]),
        doubles_(new double[length_]) {}
  RowPassMemory memory() { return {{words_.get(), length_}, {floats_.get(), length_}, {doubles_.get(), length_}}; }

 private:
  std::size_t length_;
  std::unique_ptr<std::uint16_t[]> words_;
  std::unique_ptr<float[]> floats_;
  std::unique_ptr<double[]> doubles_;
};

// Memory for pictures up to the Screen's width in the object itself, so
// that a run's pass needs nothing from the heap; left uninitialised too.
struct ScreenRowBuffers {
  static constexpr std::size_t length = 3 * widened_row_length(screen_width);
  std::array<std::uint16_t, length> words;
  std::array<float, length> floats;
  std::array<double, length> doubles;
  RowPassMemory memory() { return {words, floats, doubles}; }
};

// Convolves `picture` (width at least min_row_pass_width, height at least 3)
// into `outputs`, with the code `code`, which must run here, in `memory`,
// sized for the picture's width. `shift` is the scale's shift count, at most
// 8 (every value is below 256). `Outputs` is RowMajorOutputs or
// ResultColumns.
template <class Outputs>
void convolve_rows(InstructionSet code, const KernelMatrix<std::int16_t>& kernel, const PictureRows& picture, int shift,
                   const Outputs& outputs, const RowPassMemory& memory);
template <class Outputs>
void convolve_rows(InstructionSet code, const KernelMatrix<float>& kernel, const PictureRows& picture, int shift,
                   const Outputs& outputs, const RowPassMemory& memory);

}  // namespace convolver
