// The row pass that the programs run and the benchmark measures must give
// the same ResultImage as the pixel-by-pixel pass (convolve_pixel through
// get-pixel) for any picture, kernel, scale and size: random ones, and ones
// built to hit the 16-bit wrap-around and the rounding ties. Every test runs
// for each instruction set the row pass is built for that this processor has,
// with guard bytes around each buffer the pass works in, which must be
// untouched after it: a write past a row stays inside the buffers, where no
// sanitizer sees it.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <random>
#include <span>
#include <utility>
#include <vector>

#include "convolve/arithmetic.hpp"
#include "convolve/convolve.hpp"
#include "convolve/convolve_rows.hpp"
#include "dos/machine.hpp"
#include "dos/video.hpp"

namespace convolver {
namespace {

// `T` between guard bytes.
template <class T>
struct Guarded {
  static constexpr std::uint8_t guard = 0xA5;
  std::array<std::uint8_t, 64> before;
  T value;
  std::array<std::uint8_t, 64> after;

  Guarded() { std::memset(static_cast<void*>(this), guard, sizeof *this); }
  bool intact() const {
    const auto untouched = [](std::uint8_t byte) { return byte == guard; };
    return std::all_of(before.begin(), before.end(), untouched) && std::all_of(after.begin(), after.end(), untouched);
  }
};

// `count` elements of `T` between guard bytes.
template <class T>
class GuardedSpan {
 public:
  explicit GuardedSpan(std::size_t count) : storage_(count + 2 * guard_elements) {
    std::memset(static_cast<void*>(storage_.data()), Guarded<T>::guard, storage_.size() * sizeof(T));
  }
  std::span<T> span() { return {storage_.data() + guard_elements, storage_.size() - 2 * guard_elements}; }
  bool intact() const {
    const auto untouched = [](std::uint8_t byte) { return byte == Guarded<T>::guard; };
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(storage_.data());
    const std::size_t guard_bytes = guard_elements * sizeof(T);
    const std::size_t all = storage_.size() * sizeof(T);
    return std::all_of(bytes, bytes + guard_bytes, untouched) &&
           std::all_of(bytes + all - guard_bytes, bytes + all, untouched);
  }

 private:
  static constexpr std::size_t guard_elements = 64 / sizeof(T) + 1;
  std::vector<T> storage_;
};

// The row pass's memory for pictures `width` pixels wide, each part between
// its own guard bytes.
struct GuardedMemory {
  explicit GuardedMemory(int width)
      : words(3 * widened_row_length(width)), floats(words_count()), doubles(words_count()) {}
  GuardedSpan<std::uint16_t> words;
  GuardedSpan<float> floats;
  GuardedSpan<double> doubles;
  Guarded<ResultStrip> strip;

  RowPassMemory memory() { return {words.span(), floats.span(), doubles.span()}; }
  bool intact() const { return words.intact() && floats.intact() && doubles.intact() && strip.intact(); }

 private:
  std::size_t words_count() { return words.span().size(); }
};

class RowPass : public ::testing::TestWithParam<InstructionSet> {
 protected:
  Machine machine;

  void SetUp() override {
    // The baseline runs on every processor: its tests never skip.
    if (GetParam() == InstructionSet::baseline) {
      ASSERT_TRUE(runs_here(GetParam())) << "the baseline does not run";
    }
    if (!runs_here(GetParam())) GTEST_SKIP() << "this processor does not have the instruction set";
    ASSERT_NE(set_video_mode(machine, video_mode_13h), 0);
  }
  void TearDown() override { set_video_mode(machine, video_mode_startup); }

  std::mt19937 random{20240601};

  void fill_random(int lowest = 0, int highest = 255) {
    std::uniform_int_distribution<int> value(lowest, highest);
    for (std::uint8_t& pixel : machine.video.screen.pixels) pixel = static_cast<std::uint8_t>(value(random));
  }

  // Fills every row with `pattern` repeated from x = 0.
  void fill_rows(std::initializer_list<std::uint8_t> pattern) {
    for (std::size_t i = 0; i < screen_pixels; ++i) {
      machine.video.screen.pixels[i] = pattern.begin()[(i % screen_width) % pattern.size()];
    }
  }

  // The row pass in the guarded memory.
  template <class Arithmetic>
  ResultImage run(const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale,
                  std::int16_t width = screen_width, std::int16_t height = screen_height) {
    ResultImage result{};
    const auto guarded = std::make_unique<GuardedMemory>(width);
    convolve_image<Arithmetic>(machine.video, width, height, kernel, scale, {result, guarded->strip.value}, GetParam(),
                               guarded->memory());
    EXPECT_TRUE(guarded->intact()) << "the pass wrote past its buffers, " << width << " x " << height;
    return result;
  }

  template <class Arithmetic>
  void expect_same(const KernelMatrix<typename Arithmetic::Weight>& kernel, std::int16_t scale,
                   std::int16_t width = screen_width, std::int16_t height = screen_height) {
    const ResultImage by_row = run<Arithmetic>(kernel, scale, width, height);
    ResultImage by_pixel{};
    convolve_image_by_pixel<Arithmetic>(machine.video, width, height, kernel, scale, by_pixel);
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

TEST_P(RowPass, FixedMatchesOnRandomPicturesKernelsAndScales) {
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

TEST_P(RowPass, FixedWrapsAtSixteenBits) {
  // Nine weights of 20 on 255 sum to 45900, which wraps to -19636 and stores
  // 0; on 114 they sum to 20520, clamped to 255.
  fill_rows({255, 255, 255, 114, 114, 114, 0});
  const KernelMatrix<std::int16_t> twenties = {{{20, 20, 20}, {20, 20, 20}, {20, 20, 20}}};
  expect_same<FixedArithmetic>(twenties, 0);
  const ResultImage result = run<FixedArithmetic>(twenties, 0);
  EXPECT_EQ(result.at(1, 1), 0);
  EXPECT_EQ(result.at(4, 1), 255);
  // Products that wrap on their own: 32767 x 255 and -32768 x 255.
  fill_random(200, 255);
  expect_same<FixedArithmetic>({{{32767, -32768, 32767}, {-32768, 32767, -32768}, {32767, -32768, 32767}}}, 0);
}

TEST_P(RowPass, FloatMatchesOnRandomPicturesKernelsAndScales) {
  std::uniform_real_distribution<float> weight(-2.0f, 2.0f);
  for (int round = 0; round < 40; ++round) {
    fill_random();
    const auto kernel = make_kernel<float>([&] { return weight(random); });
    expect_same<FloatArithmetic>(kernel, random_scale());
  }
}

TEST_P(RowPass, FloatMatchesForAnyBitPatternOfTheWeights) {
  // Huge, tiny, subnormal, infinite and NaN weights.
  std::uniform_int_distribution<std::uint32_t> bits;
  for (int round = 0; round < 40; ++round) {
    fill_random();
    const auto kernel = make_kernel<float>([&] { return std::bit_cast<float>(bits(random)); });
    expect_same<FloatArithmetic>(kernel, 0);
  }
}

TEST_P(RowPass, FloatRoundsHalvesUp) {
  // 0.5 x 255 = 127.5 stores 128; 0.5 x 1 = 0.5 stores 1.
  fill_rows({255, 1, 254, 3});
  const KernelMatrix<float> half = {{{0, 0, 0}, {0, 0.5f, 0}, {0, 0, 0}}};
  expect_same<FloatArithmetic>(half, 0);
  const ResultImage result = run<FloatArithmetic>(half, 0);
  EXPECT_EQ(result.at(4, 1), 128);
  EXPECT_EQ(result.at(1, 1), 1);
  expect_same<FloatArithmetic>(
      {{{1.0f / 9, 1.0f / 9, 1.0f / 9}, {1.0f / 9, 1.0f / 9, 1.0f / 9}, {1.0f / 9, 1.0f / 9, 1.0f / 9}}}, 0);
}

TEST_P(RowPass, FloatRoundsEachTapThroughDouble) {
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
  const ResultImage result = run<FloatArithmetic>(tie, 0);
  EXPECT_EQ(result.at(1, 1), 0);
  EXPECT_EQ(result.at(319 - 1, 1), 0);  // x0 = 317, the last output of the row
}

TEST_P(RowPass, FloatRoundsEachTapOnceToDoubleThenToFloat) {
  // On rows repeating 4, 205, 4 the outputs at x = 1, 4, ... sum 2^25, then
  // 2^25 + 2 + 2^-29, which is the float tie 2^25 + 2 in double and goes to
  // 2^25, and then 0. Rounded straight to float it would leave 4.
  fill_rows({4, 205, 4});
  const KernelMatrix<float> tie = {{{0, 0, 0}, {8388608.0f, 0.009756097570061684f, -8388608.0f}, {0, 0, 0}}};
  expect_same<FloatArithmetic>(tie, 0);
  const ResultImage result = run<FloatArithmetic>(tie, 0);
  for (int x = 1; x < screen_width - 1; x += 3) {
    for (int y = 1; y < screen_height - 1; ++y) ASSERT_EQ(result.at(x, y), 0) << "at (" << x << ", " << y << ")";
  }
  // 2^24 + 1 + 2^-29 + 2^-46 is above the float tie 2^24 + 1 in double, so
  // 2 is left; rounded to 64 bits first it is a double tie and leaves 0.
  fill_rows({1, 97, 1});
  const KernelMatrix<float> second = {{{0x1p-29f + 0x1p-46f, 172961.0f, -16777216.0f}, {0, 0, 0}, {0, 0, 0}}};
  expect_same<FloatArithmetic>(second, 0);
  EXPECT_EQ(run<FloatArithmetic>(second, 0).at(1, 1), 2);
}

TEST_P(RowPass, BothMatchOnNarrowAndShortPictures) {
  // Widths around the row pass's steps (32 and 64 outputs) and the widening's
  // (16 pixels) from its minimum up, in memory sized for each, heights down
  // to one output row.
  const std::int16_t widths[] = {
      min_row_pass_width, min_row_pass_width + 1, 47, 48, 49, 50, 65, 66, 67, 98, 100, 130, 319, 320};
  const std::int16_t heights[] = {3, 4, 17, 18, 19, 57, 199, 200};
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

TEST_P(RowPass, BothMatchAtEveryScale) {
  // Every shift count, the counts past 8, and the scales whose low five bits
  // wrap round (32 acts as 0, -1 as 31).
  fill_random();
  const KernelMatrix<std::int16_t> fixed = {{{3, -1, 2}, {1, 2, 1}, {-2, 1, 3}}};
  const KernelMatrix<float> floating = {{{0.3f, -0.1f, 0.2f}, {0.1f, 0.25f, 0.1f}, {-0.2f, 0.1f, 0.3f}}};
  for (int scale = -40; scale <= 40; ++scale) {
    expect_same<FixedArithmetic>(fixed, static_cast<std::int16_t>(scale));
    expect_same<FloatArithmetic>(floating, static_cast<std::int16_t>(scale));
  }
  expect_same<FixedArithmetic>(fixed, -32768);
  expect_same<FloatArithmetic>(floating, 32767);
}

TEST_P(RowPass, FloatMatchesForInfiniteNaNAndOverflowingWeights) {
  // An infinity gives 255 or 0 by its sign, infinities of both signs and a
  // NaN give a NaN, stored as 0; the largest floats overflow the sum to an
  // infinity once rounded to float. Both taps of a kind land on the same
  // output only where the picture is not 0, so pictures with zeros mix them.
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float big = std::numeric_limits<float>::max();
  const KernelMatrix<float> kernels[] = {
      {{{inf, 0, 0}, {0, 0, 0}, {0, 0, 0}}},
      {{{0, 0, 0}, {0, -inf, 0}, {0, 0, 0}}},
      {{{inf, 0, -inf}, {0, 0, 0}, {0, 0, 0}}},
      {{{0, 0, 0}, {0, nan, 0}, {0, 0, 0}}},
      {{{big, big, 0}, {0, 0, 0}, {0, 0, -big}}},
      {{{-big, -big, 0}, {0, 0, 0}, {big, 0, big}}},
      {{{big, -big, big}, {-big, big, -big}, {big, -big, big}}},
  };
  for (const auto& kernel : kernels) {
    fill_random(0, 3);
    expect_same<FloatArithmetic>(kernel, 0);
    fill_random();
    expect_same<FloatArithmetic>(kernel, 1);
  }
  fill_rows({1, 0, 2});
  const ResultImage stored = run<FloatArithmetic>(kernels[0], 0);
  EXPECT_EQ(stored.at(1, 1), 255);  // inf x 1
  EXPECT_EQ(stored.at(2, 1), 0);    // inf x 0 is a NaN
}

TEST_P(RowPass, FloatMatchesAroundTheFusedPassLimit) {
  // Weights of 2^k beside ones with their lowest bit at 2^-23 keep every
  // tap's sum exact in double up to about k = 21, where the AVX2 code takes
  // fused multiply-adds, and not beyond, where it rounds through double.
  std::uniform_int_distribution<int> sign(0, 1);
  for (int k = 14; k <= 30; ++k) {
    fill_random();
    const float big = std::ldexp(1.0f, k);
    const float fine = 1.0f + std::ldexp(1.0f, -23);
    const auto kernel = make_kernel<float>([&] {
      const float weight = sign(random) != 0 ? big : fine;
      return sign(random) != 0 ? weight : -weight;
    });
    expect_same<FloatArithmetic>(kernel, 0);
    expect_same<FloatArithmetic>({{{big, fine, -big}, {fine, -fine, fine}, {-big, fine, big}}}, 0);
  }
}

TEST_P(RowPass, FloatMatchesForShortWeightsOfAnyScale) {
  // Weights of up to 16 significant bits, whose products with a pixel are
  // exact in single precision, at scales from tiny (subnormal) to huge, and
  // whole numbers whose sums pass 2^24, where the additions round and tie.
  std::uniform_int_distribution<int> significand(1, 0xFFFF);
  std::uniform_int_distribution<int> sign(0, 1);
  for (const int low : {-149, -140, -60, -20, -16, 0, 8, 100}) {
    std::uniform_int_distribution<int> exponent(low, low + 12);
    for (int round = 0; round < 6; ++round) {
      fill_random();
      const auto kernel = make_kernel<float>([&] {
        const float weight = std::ldexp(static_cast<float>(significand(random)), exponent(random));
        return sign(random) != 0 ? weight : -weight;
      });
      expect_same<FloatArithmetic>(kernel, random_scale());
    }
  }
}

TEST_P(RowPass, FloatRoundsShortWeightTiesToEven) {
  // On rows repeating 128, 1, 128 the outputs at x = 1, 4, ... add 2^24, then
  // 1 or 3 (halfway between two floats: to the even one, 2^24 or 2^24 + 4),
  // and take 2^24 away again: 0 and 4. Without the rounding of each tap they
  // would be 1 and 3.
  fill_rows({128, 1, 128});
  for (const auto& [odd, left] : {std::pair{1.0f, 0}, std::pair{3.0f, 4}}) {
    const KernelMatrix<float> tie = {{{131072.0f, odd, -131072.0f}, {0, 0, 0}, {0, 0, 0}}};
    expect_same<FloatArithmetic>(tie, 0);
    const ResultImage result = run<FloatArithmetic>(tie, 0);
    for (int x = 1; x < screen_width - 1; x += 3) ASSERT_EQ(result.at(x, 1), left) << "at x = " << x;
  }
}

TEST_P(RowPass, FloatMatchesAroundTheShortWeightLimit) {
  // Weights of 15 to 18 significant bits, all of them ones, near 1 (so that
  // every tap's sum is exact in double): from 17 on, a product with a pixel
  // needs more bits than single precision has, and the pass must round
  // through double instead.
  std::uniform_int_distribution<int> sign(0, 1);
  std::uniform_int_distribution<int> exponent(-3, 0);
  for (int bits = 15; bits <= 18; ++bits) {
    for (int round = 0; round < 4; ++round) {
      fill_random();
      const auto kernel = make_kernel<float>([&] {
        const float weight = std::ldexp(static_cast<float>((1 << bits) - 1), exponent(random) - bits);
        return sign(random) != 0 ? weight : -weight;
      });
      expect_same<FloatArithmetic>(kernel, 0);
    }
  }
}

std::string code_name(const ::testing::TestParamInfo<InstructionSet>& info) {
  return info.param == InstructionSet::avx2_fma ? "avx2_fma" : "baseline";
}

INSTANTIATE_TEST_SUITE_P(InstructionSets, RowPass,
                         ::testing::Values(InstructionSet::baseline, InstructionSet::avx2_fma), code_name);

}  // namespace
}  // namespace convolver
