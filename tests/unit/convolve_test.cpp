#include "convolve/convolve.hpp"

#include <gtest/gtest.h>

#include "convolve/arithmetic.hpp"
#include "dos/machine.hpp"
#include "dos/video.hpp"

namespace convolver {
namespace {

class Pass : public ::testing::Test {
 protected:
  Machine machine;

  void SetUp() override {
    ASSERT_NE(set_video_mode(machine, video_mode_13h), 0);
    Screen& screen = machine.video.screen;
    for (int y = 0; y < screen_height; ++y)
      for (int x = 0; x < screen_width; ++x)
        screen.pixels[pixel_offset(x, y)] = static_cast<std::uint8_t>(x * 7 + y * 3);
  }
  void TearDown() override { set_video_mode(machine, video_mode_startup); }

  void fill(std::uint8_t value) { machine.video.screen.pixels.fill(value); }

  template <class Arithmetic>
  ResultImage run(const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale = 0) {
    ResultImage result{};
    convolve_image<Arithmetic>(machine.video, screen_width, screen_height, kernel, scale, result);
    return result;
  }

  static bool frame_is_zero(const ResultImage& result) {
    for (int x = 0; x < screen_width; ++x)
      if (result.at(x, 0) != 0 || result.at(x, screen_height - 1) != 0) return false;
    for (int y = 0; y < screen_height; ++y)
      if (result.at(0, y) != 0 || result.at(screen_width - 1, y) != 0) return false;
    return true;
  }
};

TEST_F(Pass, IdentityCopiesThePictureInsideTheFrameInBothArithmetics) {
  const ResultImage fixed = run<FixedArithmetic>({{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}});
  const ResultImage floating = run<FloatArithmetic>({{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}});
  for (int y = 1; y < screen_height - 1; ++y) {
    for (int x = 1; x < screen_width - 1; ++x) {
      ASSERT_EQ(fixed.at(x, y), get_pixel(machine.video, x, y));
      ASSERT_EQ(floating.at(x, y), get_pixel(machine.video, x, y));
    }
  }
  EXPECT_TRUE(frame_is_zero(fixed));
  EXPECT_TRUE(frame_is_zero(floating));
}

TEST_F(Pass, WeightsAreNotMirrored) {
  // K[0][2] weighs the top-right pixel of the neighbourhood.
  const ResultImage result = run<FixedArithmetic>({{{0, 0, 1}, {0, 0, 0}, {0, 0, 0}}});
  EXPECT_EQ(result.at(10, 20), get_pixel(machine.video, 11, 19));
  EXPECT_EQ(result.at(318, 198), get_pixel(machine.video, 319, 197));
}

TEST_F(Pass, ClampComesBeforeTheShift) {
  fill(100);
  // Weights adding up to 16 on 100: 1600 clamps to 255, then scale 4 gives 15.
  const KernelMatrix<std::int16_t> sixteen = {{{2, 2, 2}, {2, 0, 2}, {2, 2, 2}}};
  EXPECT_EQ(run<FixedArithmetic>(sixteen, 4).at(50, 50), 15);
  const KernelMatrix<float> sixteen_float = {{{2, 2, 2}, {2, 0, 2}, {2, 2, 2}}};
  EXPECT_EQ(run<FloatArithmetic>(sixteen_float, 4).at(50, 50), 15);
}

TEST_F(Pass, ScaleTakesTheLowFiveBits) {
  fill(255);
  const KernelMatrix<std::int16_t> identity = {{{0, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
  struct Case {
    std::int16_t scale;
    int value;
  };
  for (const Case& c : {Case{0, 255}, Case{1, 127}, Case{7, 1}, Case{8, 0}, Case{31, 0}, Case{32, 255}, Case{33, 127},
                        Case{-1, 0}, Case{-32, 255}}) {
    EXPECT_EQ(run<FixedArithmetic>(identity, c.scale).at(5, 5), c.value) << c.scale;
  }
}

TEST_F(Pass, NegativeSumsAndZeroKernelsGiveZero) {
  const ResultImage zero = run<FloatArithmetic>({});
  const ResultImage edge = run<FixedArithmetic>({{{-1, -1, -1}, {-1, -1, -1}, {-1, -1, -1}}});
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      ASSERT_EQ(zero.at(x, y), 0);
      ASSERT_EQ(edge.at(x, y), 0);
    }
  }
}

TEST_F(Pass, FixedWrapStoresZeroNotWhite) {
  fill(255);
  const KernelMatrix<std::int16_t> twenties = {{{20, 20, 20}, {20, 20, 20}, {20, 20, 20}}};
  EXPECT_EQ(run<FixedArithmetic>(twenties).at(100, 100), 0);
}

TEST_F(Pass, ThePassLeavesTheScreenUnchanged) {
  const Screen before = machine.video.screen;
  run<FloatArithmetic>({{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}});
  EXPECT_EQ(machine.video.screen.pixels, before.pixels);
}

}  // namespace
}  // namespace convolver
