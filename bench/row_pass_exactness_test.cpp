// The row pass that the programs run and the benchmark measures must give
// the same ResultImage as the pixel-by-pixel pass (convolve_pixel through
// get-pixel) for any picture, kernel, scale and size: random ones, and ones
// built to hit the 16-bit wrap-around and the rounding ties.

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstring>
#include <random>

#include "convolve/arithmetic.hpp"
#include "convolve/convolve.hpp"
#include "platform/video.hpp"

namespace convolver {
namespace {

class RowPass : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_NE(set_video_mode(video_mode_13h), 0); }
  void TearDown() override { set_video_mode(video_mode_startup); }

  std::mt19937 random{20240601};

  void fill_random(int lowest = 0, int highest = 255) {
    std::uniform_int_distribution<int> value(lowest, highest);
    for (std::uint8_t& pixel : display_screen().pixels) pixel = static_cast<std::uint8_t>(value(random));
  }

  // Fills every row with `pattern` repeated from x = 0.
  static void fill_rows(std::initializer_list<std::uint8_t> pattern) {
    for (std::size_t i = 0; i < screen_pixels; ++i) {
      display_screen().pixels[i] = pattern.begin()[(i % screen_width) % pattern.size()];
    }
  }

  template <class Arithmetic>
  static void expect_same(const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale,
                          std::int16_t width = screen_width, std::int16_t height = screen_height) {
    ResultImage by_row{};
    ResultImage by_pixel{};
    convolve_image<Arithmetic>(width, height, kernel, scale, by_row);
    convolve_image_by_pixel<Arithmetic>(width, height, kernel, scale, by_pixel);
    for (int x = 0; x < screen_width; ++x) {
      for (int y = 0; y < screen_height; ++y) {
        ASSERT_EQ(by_row.at(x, y), by_pixel.at(x, y))
            << "at (" << x << ", " << y << "), " << width << " x " << height << ", scale " << scale;
      }
    }
  }

  template <class Weight, class Make>
  KernelMatrix<Weight> make_kernel(Make make) {
    KernelMatrix<Weight> kernel{};
    for (auto& row : kernel)
      for (Weight& weight : row) weight = make();
    return kernel;
  }

  std::int16_t random_scale() { return static_cast<std::int16_t>(std::uniform_int_distribution<int>(-40, 40)(random)); }
};

TEST_F(RowPass, FixedMatchesOnRandomPicturesKernelsAndScales) {
  std::uniform_int_distribution<int> any_weight(-32768, 32767);
  std::uniform_int_distribution<int> small_weight(-4, 4);
  for (int round = 0; round < 40; ++round) {
    fill_random();
    // Full-range weights wrap in almost every tap; small ones rarely.
    auto& weight = round % 2 == 0 ? any_weight : small_weight;
    const auto kernel = make_kernel<std::int16_t>([&] { return static_cast<std::int16_t>(weight(random)); });
    expect_same<FixedArithmetic>(kernel, random_scale());
  }
}

TEST_F(RowPass, FixedWrapsAtSixteenBits) {
  // Nine weights of 20 on 255 sum to 45900, which wraps to -19636 and stores
  // 0; on 114 they sum to 20520, clamped to 255.
  fill_rows({255, 255, 255, 114, 114, 114, 0});
  const KernelMatrix<std::int16_t> twenties = {{{20, 20, 20}, {20, 20, 20}, {20, 20, 20}}};
  expect_same<FixedArithmetic>(twenties, 0);
  ResultImage result{};
  convolve_image<FixedArithmetic>(screen_width, screen_height, twenties, 0, result);
  EXPECT_EQ(result.at(1, 1), 0);
  EXPECT_EQ(result.at(4, 1), 255);
  // Products that wrap on their own: 32767 x 255 and -32768 x 255.
  fill_random(200, 255);
  expect_same<FixedArithmetic>({{{32767, -32768, 32767}, {-32768, 32767, -32768}, {32767, -32768, 32767}}}, 0);
}

TEST_F(RowPass, FloatMatchesOnRandomPicturesKernelsAndScales) {
  std::uniform_real_distribution<float> weight(-2.0f, 2.0f);
  for (int round = 0; round < 40; ++round) {
    fill_random();
    const auto kernel = make_kernel<float>([&] { return weight(random); });
    expect_same<FloatArithmetic>(kernel, random_scale());
  }
}

TEST_F(RowPass, FloatMatchesForAnyBitPatternOfTheWeights) {
  // Huge, tiny, subnormal, infinite and NaN weights.
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int round = 0; round < 40; ++round) {
    fill_random();
    const auto kernel = make_kernel<float>([&] { return std::bit_cast<float>(bits(random)); });
    expect_same<FloatArithmetic>(kernel, 0);
  }
}

TEST_F(RowPass, FloatRoundsHalvesUp) {
  // 0.5 x 255 = 127.5 stores 128; 0.5 x 1 = 0.5 stores 1.
  fill_rows({255, 1, 254, 3});
  const KernelMatrix<float> half = {{{0, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}}};
  expect_same<FloatArithmetic>(half, 0);
  ResultImage result{};
  convolve_image<FloatArithmetic>(screen_width, screen_height, half, 0, result);
  EXPECT_EQ(result.at(4, 1), 128);
  EXPECT_EQ(result.at(1, 1), 1);
  expect_same<FloatArithmetic>({{{1.0f / 9, 1.0f / 9, 1.0f / 9}, {1.0f / 9, 1.0f / 9, 1.0f / 9},
                                 {1.0f / 9, 1.0f / 9, 1.0f / 9}}}, 0);
}

TEST_F(RowPass, FloatRoundsEachTapThroughDouble) {
  // 2^60 + 5237765 x 64 x 205 is 2^60 + 2^36 + 2^6. Rounded to double it is
  // 2^60 + 2^36, a tie in float that goes to the even 2^60, so the last tap
  // brings the sum back to 0. One rounding straight to float (a fused
  // multiply-add) would give 2^60 + 2^37 and leave 2^37, stored as 255.
  const float big = std::ldexp(1.0f, 60);
  const float odd = 5237765.0f * 64.0f;
  ASSERT_EQ(std::fma(odd, 205.0f, big), big + std::ldexp(1.0f, 37));
  fill_rows({1, 205, 1});
  const KernelMatrix<float> tie = {{{big, odd, -big}, {0, 0, 0}, {0, 0, 0}}};
  expect_same<FloatArithmetic>(tie, 0);
  ResultImage result{};
  convolve_image<FloatArithmetic>(screen_width, screen_height, tie, 0, result);
  EXPECT_EQ(result.at(1, 1), 0);
  EXPECT_EQ(result.at(319 - 1, 1), 0);  // x0 = 317, the last output of the row
}

TEST_F(RowPass, BothMatchOnNarrowAndShortPictures) {
  // Widths around the row pass's step and its minimum, heights down to one
  // output row.
  const std::int16_t widths[] = {3, 17, 18, 19, 25, 26, 33, 100, 319, 320};
  const std::int16_t heights[] = {3, 4, 57, 199, 200};
  std::uniform_int_distribution<int> weight(-300, 300);
  for (const std::int16_t width : widths) {
    for (const std::int16_t height : heights) {
      fill_random();
      const auto fixed = make_kernel<std::int16_t>([&] { return static_cast<std::int16_t>(weight(random)); });
      const auto floating = make_kernel<float>([&] { return static_cast<float>(weight(random)) / 64; });
      expect_same<FixedArithmetic>(fixed, random_scale(), width, height);
      expect_same<FloatArithmetic>(floating, random_scale(), width, height);
    }
  }
}

}  // namespace
}  // namespace convolver
