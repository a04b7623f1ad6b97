#pragma once
// The kernel file's numbers: nine in text, row by row, separated by any white
// space, read one at a time by the reader (`read_kernel_with_notes`).

#include <cstdint>
#include <optional>
#include <string>

#include "dos/text_stream.hpp"

namespace convolver {

// White space between the numbers: blanks, tabs and line ends.
bool is_white_space(int c);

// A decimal number as the float syntax splits it: the value is digits x
// 10^exponent. Leading zeros are dropped and at most max_significant_digits
// digits kept; a nonzero digit beyond them sets dropped_nonzero. The written
// exponent is clamped, so the exponent stays far inside 64 bits whatever the
// text.
struct DecimalSplit {
  static constexpr std::size_t max_significant_digits = 800;
  bool negative = false;
  std::string digits;  // empty for zero
  std::int64_t exponent = 0;
  bool dropped_nonzero = false;
};

// A decimal floating-point number: optional sign, digits with at most one
// point, then (after at least one digit) an optional complete exponent.
std::optional<DecimalSplit> scan_decimal(TextStream& text);
// The nearest double, then single precision; past the float range, infinity.
float decimal_to_float(const DecimalSplit& number);

// A decimal integer: optional sign and digits, accumulated in 32 bits; the
// weight keeps the low 16 bits, and notes whether the number as written lies
// outside -32768..32767, so that the weight is not its value.
struct ScannedInteger {
  std::int16_t weight = 0;
  bool outside_range = false;
};
std::optional<ScannedInteger> scan_integer(TextStream& text);

}  // namespace convolver
