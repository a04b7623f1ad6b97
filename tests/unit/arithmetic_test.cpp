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

TEST(FloatArithmetic, RoundsEachTapOnceToDoubleThenToFloat) {
  // Sums that land on float ties only once rounded to double. Rounding the
  // exact sum straight to float (as the x87 at full precision does) breaks
  // the first; rounding it to the x87's 64 bits and then to double breaks the
  // second.
  struct Tap {
    float weight;
    int pixel;
  };
  struct Case {
    const char* what;
    Tap taps[3];
    float sums[3];
  };
  const Case cases[] = {
      // 2^25 + 2 + 2^-29 is 2^25 + 2 in double, a float tie that goes to 2^25.
      {"tie after the double rounding",
       {{8388608.0f, 4}, {0.009756097570061684f, 205}, {-8388608.0f, 4}},
       {33554432.0f, 33554432.0f, 0.0f}},
      // 2^24 + 1 + 2^-29 + 2^-46 is 2^24 + 1 + 2^-28 in double, above the
      // float tie 2^24 + 1, so it goes to 2^24 + 2; in 64 bits it is
      // 2^24 + 1 + 2^-29, a double tie that goes to the float tie.
      {"tie only after a second rounding",
       {{0x1p-29f + 0x1p-46f, 1}, {172961.0f, 97}, {-16777216.0f, 1}},
       {0x1p-29f + 0x1p-46f, 16777218.0f, 2.0f}},
  };
  for (const Case& c : cases) {
    float sum = 0.0f;
    for (int tap = 0; tap < 3; ++tap) {
      sum = FloatArithmetic::add_tap(sum, c.taps[tap].weight, c.taps[tap].pixel);
      EXPECT_EQ(sum, c.sums[tap]) << c.what << ", tap " << tap;
    }
  }
  EXPECT_EQ(FloatArithmetic::tap_sum(16777216.0f, 172961.0f, 97), 33554433.0);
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
