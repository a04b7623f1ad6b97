#include "kernel/kernel_reader.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <string>

#include "sys/ascii.hpp"

namespace convolver {
namespace {

// Digits kept for the conversion: more cannot change a double's rounding
// except as a tie-breaker, which one sticky digit preserves.
constexpr std::size_t max_significant_digits = DecimalSplit::max_significant_digits;
constexpr std::int64_t exponent_limit = 1'000'000;
// Halfway between the largest float and 2^128: from here on, rounding gives infinity.
constexpr double float_overflow_threshold = 0x1.ffffffp127;

void skip_space(TextStream& text) {
  while (is_white_space(text.peek())) text.advance();
}

// Takes an optional sign; true when it was a minus.
bool take_sign(TextStream& text) {
  const int c = text.peek();
  if (c != '+' && c != '-') return false;
  text.advance();
  return c == '-';
}

// The exponent counts only when complete: e or E, an optional sign, a digit.
bool exponent_follows(TextStream& text) {
  if (text.peek() != 'e' && text.peek() != 'E') return false;
  if (is_digit(text.peek(1))) return true;
  return (text.peek(1) == '+' || text.peek(1) == '-') && is_digit(text.peek(2));
}

float to_float(double value) {
  if (std::fabs(value) >= float_overflow_threshold) {
    return static_cast<float>(std::copysign(std::numeric_limits<double>::infinity(), value));
  }
  return static_cast<float>(value);
}

}  // namespace

bool is_white_space(int c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; }

std::optional<DecimalSplit> scan_decimal(TextStream& text) {
  skip_space(text);
  DecimalSplit number;
  number.negative = take_sign(text);

  bool any_digit = false;
  bool seen_point = false;
  for (;;) {
    const int c = text.peek();
    if (is_digit(c)) {
      text.advance();
      any_digit = true;
      if (number.digits.empty() && c == '0') {
        if (seen_point) --number.exponent;
      } else if (number.digits.size() < max_significant_digits) {
        number.digits.push_back(static_cast<char>(c));
        if (seen_point) --number.exponent;
      } else {
        number.dropped_nonzero |= c != '0';
        if (!seen_point) ++number.exponent;
      }
    } else if (c == '.' && !seen_point) {
      text.advance();
      seen_point = true;
    } else {
      break;
    }
  }
  if (!any_digit) return std::nullopt;

  if (exponent_follows(text)) {
    text.advance();
    const bool negative_exponent = take_sign(text);
    std::int64_t written = 0;
    while (is_digit(text.peek())) {
      if (written < exponent_limit) written = written * 10 + (text.peek() - '0');
      text.advance();
    }
    number.exponent += negative_exponent ? -written : written;
  }
  return number;
}

float decimal_to_float(const DecimalSplit& number) {
  double value = 0.0;
  if (!number.digits.empty()) {
    std::string digits = number.digits;
    std::int64_t exponent = number.exponent;
    if (number.dropped_nonzero) {
      digits.push_back('1');
      --exponent;
    }
    // The token is plain digits and an exponent, so strtod reads all of it and
    // rounds it correctly in both C libraries we build with (the web's C++
    // library has no from_chars for double): beyond the range it gives
    // infinity, below it the nearest subnormal or 0. No locale is ever set,
    // and the token has no point a locale could change.
    const std::string text = digits + "e" + std::to_string(exponent);
    value = std::strtod(text.c_str(), nullptr);
  }
  return to_float(number.negative ? -value : value);
}

std::optional<ScannedInteger> scan_integer(TextStream& text) {
  skip_space(text);
  const bool negative = take_sign(text);
  if (!is_digit(text.peek())) return std::nullopt;
  std::uint32_t value = 0;
  // The number's size, held only as far as it can still be in range.
  constexpr std::uint32_t past_range = 32769;
  std::uint32_t magnitude = 0;
  while (is_digit(text.peek())) {
    const auto digit = static_cast<std::uint32_t>(text.peek() - '0');
    value = value * 10u + digit;
    magnitude = std::min(magnitude * 10u + digit, past_range);
    text.advance();
  }
  if (negative) value = 0u - value;
  return ScannedInteger{static_cast<std::int16_t>(static_cast<std::uint16_t>(value)),
                        magnitude > (negative ? 32768u : 32767u)};
}

}  // namespace convolver
