#pragma once
// What a kernel can do to pictures of pixels 0..255 in the programs' own
// arithmetic: the range of its sums, whether and where the 16-bit sum can
// wrap, and the values it can store after the clamp and the shift.

#include <cstdint>
#include <string>

#include "kernel/kernel_matrix.hpp"
#include "kernel/kernel_reader.hpp"

namespace convolver {

struct KernelAnalysis {
  double lowest_sum = 0;  // over all neighbourhoods of pixels 0..255, without wrap-around
  double highest_sum = 0;
  bool can_wrap = false;    // the 16-bit sum or a product can leave -32768..32767
  int first_wrap_tap = -1;  // 0..8: the first tap after which it can
  double wrap_reach = 0;    // the sum (or product) that leaves the range there
  bool can_be_nan = false;  // an infinite weight: inf x 0 or inf - inf
  int lowest_stored = 0;
  int highest_stored = 0;
};

KernelAnalysis analyse_kernel(const KernelMatrix<std::int16_t>& kernel, std::int16_t scale);
KernelAnalysis analyse_kernel(const KernelMatrix<float>& kernel, std::int16_t scale);

// True when the number as written is exactly the float `value`.
bool decimal_equals_float(const DecimalSplit& written, float value);
// The exact decimal value of a float, without trailing zeros.
std::string exact_decimal(float value);

}  // namespace convolver
