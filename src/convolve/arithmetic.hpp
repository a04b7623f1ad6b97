#pragma once
// The two arithmetics of the pass. Each tap adds weight x pixel to an
// accumulator that starts at 0 for every neighbourhood; the result is then
// clamped to 0..255 and turned into an integer.

#include <cmath>
#include <cstdint>

namespace convolver {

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

  static Accumulator add_tap(Accumulator sum, Weight weight, int pixel) {
    return static_cast<float>(static_cast<double>(sum) + static_cast<double>(weight) * pixel);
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
