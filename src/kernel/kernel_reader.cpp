#include "kernel/kernel_reader.hpp"

#include <charconv>
#include <cmath>
#include <limits>
#include <string>

namespace convolver {
namespace {

// Digits kept for the conversion. More cannot change a double's rounding
// except as a tie-breaker, which one sticky digit preserves.
constexpr std::size_t max_significant_digits = 800;
constexpr std::int64_t exponent_limit = 1'000'000;
// Halfway between the largest float and 2^128: from here on, rounding gives infinity.
constexpr double float_overflow_threshold = 0x1.ffffffp127;

bool is_digit(int c) { return c >= '0' && c <= '9'; }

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

std::optional<float> scan_float(TextStream& text) {
  skip_space(text);
  const bool negative = take_sign(text);

  // The number is digits x 10^exponent, with leading zeros dropped.
  std::string digits;
  std::int64_t exponent = 0;
  bool any_digit = false;
  bool seen_point = false;
  bool dropped_nonzero = false;
  for (;;) {
    const int c = text.peek();
    if (is_digit(c)) {
      text.advance();
      any_digit = true;
      if (digits.empty() && c == '0') {
        if (seen_point) --exponent;
      } else if (digits.size() < max_significant_digits) {
        digits.push_back(static_cast<char>(c));
        if (seen_point) --exponent;
      } else {
        dropped_nonzero |= c != '0';
        if (!seen_point) ++exponent;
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
    exponent += negative_exponent ? -written : written;
  }

  double value = 0.0;
  if (!digits.empty()) {
    if (dropped_nonzero) {
      digits.push_back('1');
      --exponent;
    }
    const std::string number = digits + "e" + std::to_string(exponent);
    const auto [end, error] = std::from_chars(number.data(), number.data() + number.size(), value);
    if (error == std::errc::result_out_of_range) {
      const auto magnitude = static_cast<std::int64_t>(digits.size()) + exponent;
      value = magnitude > 0 ? std::numeric_limits<double>::infinity() : 0.0;
    }
  }
  return to_float(negative ? -value : value);
}

std::optional<std::int16_t> scan_integer(TextStream& text) {
  skip_space(text);
  const bool negative = take_sign(text);
  if (!is_digit(text.peek())) return std::nullopt;
  std::uint32_t value = 0;
  while (is_digit(text.peek())) {
    value = value * 10u + static_cast<std::uint32_t>(text.peek() - '0');
    text.advance();
  }
  if (negative) value = 0u - value;
  return static_cast<std::int16_t>(static_cast<std::uint16_t>(value));
}

}  // namespace convolver
