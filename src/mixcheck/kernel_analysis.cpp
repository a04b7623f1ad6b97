#include "mixcheck/kernel_analysis.hpp"

#include <cmath>
#include <cstdio>
#include <string>

#include "convolve/arithmetic.hpp"

namespace convolver {
namespace {

constexpr int max_pixel = 255;

// The sum of one neighbourhood in the program's arithmetic, with each pixel
// at 0 or 255 as `pick` chooses for its weight.
template <class Arithmetic, class Pick>
typename Arithmetic::Accumulator extreme_sum(const KernelMatrix<typename Arithmetic::Weight>& kernel, Pick pick) {
  typename Arithmetic::Accumulator sum{};
  for (const auto& row : kernel)
    for (const auto weight : row) sum = Arithmetic::add_tap(sum, weight, pick(weight) ? max_pixel : 0);
  return sum;
}

int shifted(int value, std::int16_t scale) { return value >> (scale & 31); }

// The digits without trailing zeros, the exponent moved to match.
DecimalSplit without_trailing_zeros(DecimalSplit number) {
  while (!number.digits.empty() && number.digits.back() == '0') {
    number.digits.pop_back();
    ++number.exponent;
  }
  return number;
}

}  // namespace

KernelAnalysis analyse_kernel(const KernelMatrix<std::int16_t>& kernel, std::int16_t scale) {
  KernelAnalysis analysis;
  long high = 0, low = 0;
  for (int tap = 0; tap < 9; ++tap) {
    const long weight = weight_at(kernel, tap / 3, tap % 3);
    const long product = weight * max_pixel;
    (weight > 0 ? high : low) += product;
    if (!analysis.can_wrap) {
      const long reach = product > 32767 || product < -32768 ? product : high > 32767 ? high : low < -32768 ? low : 0;
      if (reach != 0) {
        analysis.can_wrap = true;
        analysis.first_wrap_tap = tap;
        analysis.wrap_reach = static_cast<double>(reach);
      }
    }
  }
  analysis.lowest_sum = static_cast<double>(low);
  analysis.highest_sum = static_cast<double>(high);
  if (analysis.can_wrap) {
    // Once the sum wraps it can land anywhere in 16 bits.
    analysis.lowest_stored = 0;
    analysis.highest_stored = shifted(max_pixel, scale);
  } else {
    const auto high_sum = extreme_sum<FixedArithmetic>(kernel, [](std::int16_t w) { return w > 0; });
    const auto low_sum = extreme_sum<FixedArithmetic>(kernel, [](std::int16_t w) { return w < 0; });
    analysis.highest_stored = shifted(FixedArithmetic::to_value(high_sum), scale);
    analysis.lowest_stored = shifted(FixedArithmetic::to_value(low_sum), scale);
  }
  return analysis;
}

KernelAnalysis analyse_kernel(const KernelMatrix<float>& kernel, std::int16_t scale) {
  KernelAnalysis analysis;
  // Rounding is monotonic, so each extreme comes from pixels at 0 or 255.
  const float high_sum = extreme_sum<FloatArithmetic>(kernel, [](float w) { return w > 0; });
  const float low_sum = extreme_sum<FloatArithmetic>(kernel, [](float w) { return w < 0; });
  analysis.highest_sum = high_sum;
  analysis.lowest_sum = low_sum;
  for (const auto& row : kernel)
    for (const float weight : row) analysis.can_be_nan |= std::isinf(weight);
  analysis.highest_stored = shifted(FloatArithmetic::to_value(high_sum), scale);
  analysis.lowest_stored = shifted(FloatArithmetic::to_value(low_sum), scale);
  if (analysis.can_be_nan) analysis.lowest_stored = 0;
  return analysis;
}

bool decimal_equals_float(const DecimalSplit& written, float value) {
  // A float's exact value has at most 112 significant digits, far fewer than
  // the scanner keeps: a nonzero digit beyond those can never match.
  if (!std::isfinite(value) || written.dropped_nonzero) return false;
  const std::string exact = exact_decimal(value);
  TextStream exact_text(exact);
  const DecimalSplit held = without_trailing_zeros(*scan_decimal(exact_text));
  const DecimalSplit number = without_trailing_zeros(written);
  if (number.digits.empty() || held.digits.empty()) return number.digits.empty() && held.digits.empty();
  return number.negative == held.negative && number.digits == held.digits && number.exponent == held.exponent;
}

std::string exact_decimal(float value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
  // A float has at most 112 significant decimal digits; %g drops trailing zeros.
  char text[160];
  std::snprintf(text, sizeof text, "%.112g", static_cast<double>(value));
  return text;
}

}  // namespace convolver
