#pragma once
// The two arithmetics of the pass. Each tap adds weight x pixel to an
// accumulator that starts at 0 for every neighbourhood; the result is then
// clamped to 0..255 and turned into an integer.

#include <cfloat>
#include <cmath>
#include <cstdint>

// The float arithmetic rounds each tap's sum to double exactly once and then
// to float. Where double operations round to double (FLT_EVAL_METHOD 0) that
// is what the code says. The x87 keeps every intermediate in 64 significant
// bits, and rounding those again to double or straight to float lands on
// other sides of ties: there the taps run with the x87 set to round to 53
// bits. Any other evaluation is not handled and stops the build.
#if defined(__FAST_MATH__)
#error "the float pass needs exact IEEE arithmetic: build without -ffast-math"
#endif
#if FLT_EVAL_METHOD == 2 && (defined(__i386__) || defined(__x86_64__))
#define CONVOLVER_X87_ARITHMETIC 1
#elif FLT_EVAL_METHOD != 0
#error "floating-point evaluation not handled (FLT_EVAL_METHOD): the float pass would not round each tap exactly"
#endif

namespace convolver {

#if defined(CONVOLVER_X87_ARITHMETIC)
// The x87 control word, and the same word with its precision field set to
// 53 bits (double).
inline std::uint16_t x87_control_word() {
  std::uint16_t word;
  asm volatile("fnstcw %0" : "=m"(word));
  return word;
}
inline std::uint16_t with_double_precision(std::uint16_t word) {
  return static_cast<std::uint16_t>((word & ~0x0300) | 0x0200);
}

// Holds the x87 at double precision from construction to destruction. The
// memory clobbers keep the loads of a pass's inputs after it and the stores
// of its results before its end.
class DoubleRoundingScope {
 public:
  DoubleRoundingScope() : saved_(x87_control_word()) {
    const std::uint16_t rounding = with_double_precision(saved_);
    asm volatile("fldcw %0" : : "m"(rounding) : "memory");
  }
  ~DoubleRoundingScope() { asm volatile("fldcw %0" : : "m"(saved_) : "memory"); }
  DoubleRoundingScope(const DoubleRoundingScope&) = delete;
  DoubleRoundingScope& operator=(const DoubleRoundingScope&) = delete;

 private:
  std::uint16_t saved_;
};
#else
// Double operations round to double already.
struct DoubleRoundingScope {};
#endif

// 16-bit weights and a 16-bit accumulator that wraps on overflow: the sum is
// kept in uint16_t, where wrapping is defined, and read back as signed.
struct FixedArithmetic {
  using Weight = std::int16_t;
  using Accumulator = std::uint16_t;

  static Accumulator add_tap(Accumulator sum, Weight weight, int pixel) {
    const auto product = static_cast<std::uint16_t>(weight * pixel);
    return static_cast<Accumulator>(sum + product);
  }

  static int to_value(Accumulator sum) {
    const int value = static_cast<std::int16_t>(sum);
    return value < 0 ? 0 : value > 255 ? 255 : value;
  }
};

// Single-precision weights and accumulator. Each tap is computed in double
// (the product of a float and a pixel is exact there) and rounded back to
// single precision; the clamped value is rounded half up.
struct FloatArithmetic {
  using Weight = float;
  using Accumulator = float;

  // The tap's sum in double, rounded once from the exact sum.
  static double tap_sum(Accumulator sum, Weight weight, int pixel) {
#if defined(CONVOLVER_X87_ARITHMETIC)
    // The operands pass through the control word's load and the sum through
    // memory before the old word is back, so the arithmetic cannot move
    // out of the double-precision stretch and the sum is a double.
    const std::uint16_t saved = x87_control_word();
    const std::uint16_t rounding = with_double_precision(saved);
    double wide_sum = sum;
    double wide_weight = weight;
    double wide_pixel = pixel;
    asm volatile("fldcw %3" : "+m"(wide_sum), "+m"(wide_weight), "+m"(wide_pixel) : "m"(rounding));
    double result = wide_sum + wide_weight * wide_pixel;
    asm volatile("fldcw %1" : "+m"(result) : "m"(saved));
    return result;
#else
    return static_cast<double>(sum) + static_cast<double>(weight) * pixel;
#endif
  }

  static Accumulator add_tap(Accumulator sum, Weight weight, int pixel) {
    return static_cast<float>(tap_sum(sum, weight, pixel));
  }

  static int to_value(Accumulator sum) {
    if (sum < 0.0f) {
      sum = 0.0f;
    } else if (sum > 255.0f) {
      sum = 255.0f;
    }
    // A NaN passes both tests; it has no integer value, so it stores 0.
    if (std::isnan(sum)) return 0;
    return static_cast<int>(static_cast<float>(static_cast<double>(sum) + 0.5));
  }
};

}  // namespace convolver
