#include "mixcheck/kernel_analysis.hpp"

#include <cmath>
#include <cstdio>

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

// A decimal number as its significant digits and the power of ten of the
// first one: "0.0250" is ("25", -2). Zero has no digits.
struct Decimal {
  bool negative = false;
  std::string digits;
  long exponent = 0;
};

bool parse_decimal(const std::string& text, Decimal& out) {
  std::size_t at = 0;
  if (at < text.size() && (text[at] == '+' || text[at] == '-')) out.negative = text[at++] == '-';
  long point_shift = 0;
  bool seen_point = false, any_digit = false;
  long digits_before_point = 0;
  for (; at < text.size(); ++at) {
    const char c = text[at];
    if (c >= '0' && c <= '9') {
      any_digit = true;
      if (out.digits.empty() && c == '0') {
        if (seen_point) --point_shift;
        continue;
      }
      out.digits.push_back(c);
      if (!seen_point) ++digits_before_point;
    } else if (c == '.' && !seen_point) {
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return false;
  long written_exponent = 0;
  if (at < text.size() && (text[at] == 'e' || text[at] == 'E')) written_exponent = std::atol(text.c_str() + at + 1);
  while (!out.digits.empty() && out.digits.back() == '0') out.digits.pop_back();
  out.exponent = (digits_before_point > 0 ? digits_before_point - 1 : point_shift - 1) + written_exponent;
  return true;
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

bool decimal_equals_float(const std::string& text, float value) {
  Decimal written, held;
  if (!parse_decimal(text, written) || !std::isfinite(value)) return false;
  parse_decimal(exact_decimal(value), held);
  if (written.digits.empty() || held.digits.empty()) return written.digits.empty() && held.digits.empty();
  return written.negative == held.negative && written.digits == held.digits && written.exponent == held.exponent;
}

std::string exact_decimal(float value) {
  if (!std::isfinite(value)) return std::isnan(value) ? "nan" : value > 0 ? "inf" : "-inf";
  // A float has at most 112 significant decimal digits; %g drops trailing zeros.
  char text[160];
  std::snprintf(text, sizeof text, "%.112g", static_cast<double>(value));
  return text;
}

}  // namespace convolver
