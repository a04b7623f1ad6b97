#include "convolve/arithmetic.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace convolver {
namespace {

template <class Arithmetic>
int uniform_sum(typename Arithmetic::Weight weight, int pixel) {
  typename Arithmetic::Accumulator sum{};
  for (int tap = 0; tap < 9; ++tap) sum = Arithmetic::add_tap(sum, weight, pixel);
  return Arithmetic::to_value(sum);
}

TEST(FixedArithmetic, SumWrapsIn16Bits) {
  // 9 x 20 x 255 = 45900 wraps to -19636 and clamps to 0, not 255.
  EXPECT_EQ(uniform_sum<FixedArithmetic>(20, 255), 0);
  EXPECT_EQ(static_cast<std::int16_t>(FixedArithmetic::Accumulator(45900)), -19636);
  // 9 x 16 x 100 = 14400 stays positive and clamps to 255.
  EXPECT_EQ(uniform_sum<FixedArithmetic>(16, 100), 255);
  // Products wrap too: 32767 x 255 keeps its low 16 bits.
  EXPECT_EQ(FixedArithmetic::add_tap(0, 32767, 255), static_cast<std::uint16_t>(32767 * 255));
  EXPECT_EQ(uniform_sum<FixedArithmetic>(-1, 200), 0);
  EXPECT_EQ(FixedArithmetic::to_value(255), 255);
  EXPECT_EQ(FixedArithmetic::to_value(0), 0);
}

TEST(FloatArithmetic, RoundsEveryTapToSinglePrecision) {
  EXPECT_EQ(uniform_sum<FloatArithmetic>(1.0f / 9.0f, 90), 90);
  // 0.49999997f + 0.5f rounds to 1.0f in single precision, so 1 is stored.
  EXPECT_EQ(FloatArithmetic::to_value(0.49999997f), 1);
  EXPECT_EQ(FloatArithmetic::to_value(0.49f), 0);
  EXPECT_EQ(FloatArithmetic::to_value(254.5f), 255);
  EXPECT_EQ(FloatArithmetic::to_value(-3.0f), 0);
  EXPECT_EQ(FloatArithmetic::to_value(1e9f), 255);
  // 2^24 + 1 is not a float: the accumulator rounds after the tap.
  EXPECT_EQ(FloatArithmetic::add_tap(16777216.0f, 1.0f, 1), 16777216.0f);
}

TEST(FloatArithmetic, InfinitiesClampAndNaNStoresZero) {
  const float inf = std::numeric_limits<float>::infinity();
  EXPECT_EQ(FloatArithmetic::to_value(inf), 255);
  EXPECT_EQ(FloatArithmetic::to_value(-inf), 0);
  EXPECT_EQ(FloatArithmetic::to_value(std::numeric_limits<float>::quiet_NaN()), 0);
  // inf x 0 is NaN: a weight of 1e39 on a black pixel.
  EXPECT_TRUE(std::isnan(FloatArithmetic::add_tap(0.0f, inf, 0)));
}

}  // namespace
}  // namespace convolver
