/*
 * Checks the notes kept while a kernel is read, the range analysis of its weighted sums, and the
 * test of whether a decimal is held exactly by a float. Kernel text goes through a TextStream into
 * read_kernel_with_notes and the notes are compared with written-out results, while finished
 * matrices go straight to analyse_kernel. The integer ranges are also held against expected_for,
 * which adds the products again in a wider type, over 2000 generated kernels. The tests share no
 * state, so they can run in any order.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "kernel/kernel_notes.hpp"
#include "mixcheck/kernel_analysis.hpp"

namespace convolver {
namespace {

// index counts the weights from 0 and is -1 when all nine were read. ignored is the text after the
// ninth weight, so it stays empty for a reading that stopped early.
struct NotesCase {
  bool floating;
  std::string text;
  ReadStop stop;
  int index;
  std::string stop_text;
  std::string ignored;
};

TEST(KernelNotes, WhereAndWhyTheReadingStopped) {
  const std::vector<NotesCase> cases = {
      {false, "1 2 0.5 3 4 5 6 7 8", ReadStop::cut_short, 2, "0.5", ""},
      {false, "1 two 3", ReadStop::not_a_number, 1, "two", ""},
      {false, "1 2 3\n", ReadStop::end_of_file, 3, "", ""},
      {false, "", ReadStop::end_of_file, 0, "", ""},
      {false, "1 2 3 4 5 6 7 8 9.5", ReadStop::cut_short, 8, "9.5", ""},
      {false, "1 2 3\n4 5 6\n7 8 9\n10 junk\n", ReadStop::none, -1, "", "10 junk"},
      {false, "1-x 2", ReadStop::cut_short, 0, "1-x", ""},
      {true, "1e x", ReadStop::cut_short, 0, "1e", ""},
      {true, "1 - 3", ReadStop::not_a_number, 1, "-", ""},
      {true, "0.5 .25 1e2 -3 4 5 6 7 8", ReadStop::none, -1, "", ""},
  };
  for (const NotesCase& c : cases) {
    TextStream text(c.text);
    const KernelNotes notes =
        c.floating ? read_kernel_with_notes<float>(text).notes : read_kernel_with_notes<std::int16_t>(text).notes;
    EXPECT_EQ(notes.stop, c.stop) << c.text;
    EXPECT_EQ(notes.stop_index, c.index) << c.text;
    EXPECT_EQ(notes.stop_text.start, c.stop_text) << c.text;
    // take_rest goes on where the reading left the stream, so it has to come after the read, and
    // it is called only for a complete kernel.
    EXPECT_EQ(notes.stop == ReadStop::none ? take_rest(text) : "", c.ignored) << c.text;
  }
}

TEST(KernelNotes, TheProgramsReadingIsUnchanged) {
  TextStream text("1 2 0.5 3 4 5 6 7 8");
  const auto reading = read_kernel_with_notes<std::int16_t>(text);
  // The reading stops at 0.5, so the third weight and the six after it are 0, and the later 3 to 8
  // never reach the matrix.
  EXPECT_EQ(reading.kernel, (KernelMatrix<std::int16_t>{{{1, 2, 0}, {0, 0, 0}, {0, 0, 0}}}));
  EXPECT_EQ(reading.notes.texts[1].start, "2");
}

// A number of any length is noted by its start and its length, and shown
// shortened; the text cut short keeps its whole length too.
TEST(KernelNotes, LongNumbersAreKeptShort) {
  const std::string digits(100000, '7');
  // The x touches the digits, so the number has 100000 characters but the text that stopped the
  // reading has 100001.
  const std::string kernel = "1 1 1 1 1 1 1 1 " + digits + "x";
  TextStream text(kernel);
  const KernelNotes notes = read_kernel_with_notes<float>(text).notes;
  EXPECT_EQ(notes.texts[8].length, digits.size());
  EXPECT_EQ(notes.texts[8].start.size(), TakenText::kept);
  EXPECT_EQ(notes.stop, ReadStop::cut_short);
  EXPECT_EQ(quoted(notes.texts[8]), "'77777777777777777777...' (100000 characters)");
  EXPECT_EQ(quoted(notes.stop_text), "'77777777777777777777...' (100001 characters)");
  EXPECT_EQ(notes.decimals[8].digits.size(), DecimalSplit::max_significant_digits);
  // Of the 100000 digits 800 are kept, and the exponent of 99200 stands for the dropped ones, so
  // the size of the value is not lost.
  EXPECT_EQ(notes.decimals[8].exponent, 100000 - 800);
}

// The test's own calculation: sums in 64 bits, then the 16-bit limits.
struct Expected {
  long low = 0, high = 0;
  bool wraps = false;
  int first_wrap = -1;
};

// Each bound takes its worst pixels: 255 under the weights of one sign and 0 under the others. A
// weight of 128 fits, as 128 x 255 = 32640, while 129 gives 32895 and wraps by itself.
Expected expected_for(const KernelMatrix<std::int16_t>& kernel) {
  Expected e;
  for (int tap = 0; tap < 9; ++tap) {
    const long w = weight_at(kernel, tap / 3, tap % 3);
    if (w > 0) e.high += w * 255;
    if (w < 0) e.low += w * 255;
    const bool out = w * 255 > 32767 || w * 255 < -32768 || e.high > 32767 || e.low < -32768;
    // Has to come before e.wraps is updated, or the first wrapping tap would never be recorded.
    if (out && !e.wraps) e.first_wrap = tap;
    e.wraps |= out;
  }
  return e;
}

TEST(KernelAnalysis, IntegerRangesAgreeWithAnIndependentSum) {
  std::mt19937 random(7);
  // A weight of 40 adds at most 10200, so small weights wrap only as a sum, from four taps on.
  // Every fourth round draws from the whole 16-bit range, where a single product can wrap.
  std::uniform_int_distribution<int> small(-40, 40), any(-32768, 32767), scales(0, 9);
  for (int round = 0; round < 2000; ++round) {
    KernelMatrix<std::int16_t> kernel{};
    for (auto& row : kernel)
      for (auto& w : row) w = static_cast<std::int16_t>(round % 4 == 0 ? any(random) : small(random));
    const auto scale = static_cast<std::int16_t>(scales(random));
    const KernelAnalysis analysis = analyse_kernel(kernel, scale);
    const Expected e = expected_for(kernel);
    ASSERT_EQ(analysis.lowest_sum, e.low);
    ASSERT_EQ(analysis.highest_sum, e.high);
    ASSERT_EQ(analysis.can_wrap, e.wraps);
    ASSERT_EQ(analysis.first_wrap_tap, e.first_wrap);
    // Without a wrap the bounds are clamped first and shifted afterwards. With one, the 16-bit sum
    // no longer follows the true one, so the full range from 0 to 255 >> scale is expected.
    if (!e.wraps) {
      ASSERT_EQ(analysis.highest_stored, std::clamp<long>(e.high, 0, 255) >> scale);
      ASSERT_EQ(analysis.lowest_stored, std::clamp<long>(e.low, 0, 255) >> scale);
    } else {
      ASSERT_EQ(analysis.highest_stored, 255 >> scale);
      ASSERT_EQ(analysis.lowest_stored, 0);
    }
  }
}

TEST(KernelAnalysis, BoxBlurAtScaleThreeNeverPasses31) {
  const KernelMatrix<std::int16_t> box = {{{1, 1, 1}, {1, 1, 1}, {1, 1, 1}}};
  const KernelAnalysis analysis = analyse_kernel(box, 3);
  EXPECT_EQ(analysis.highest_sum, 2295);
  // 2295 is clamped to 255 before the shift, and 255 >> 3 = 31; shifting first would give 286.
  EXPECT_EQ(analysis.highest_stored, 31);
  EXPECT_FALSE(analysis.can_wrap);
  const KernelMatrix<std::int16_t> nines = {{{9, 9, 9}, {9, 9, 9}, {9, 9, 9}}};
  EXPECT_FALSE(analyse_kernel(nines, 0).can_wrap);  // 9 x 9 x 255 = 20655
  const KernelMatrix<std::int16_t> twenties = {{{20, 20, 20}, {20, 20, 20}, {20, 20, 20}}};
  EXPECT_EQ(analyse_kernel(twenties, 0).first_wrap_tap, 6);  // 7 x 5100 = 35700
}

TEST(KernelAnalysis, FloatRangesFollowPerTapRounding) {
  const float third = 1.0f / 3.0f;
  const KernelMatrix<float> kernel = {{{third, third, third}, {-0.5f, 0, 0}, {0, 0, 0}}};
  const KernelAnalysis analysis = analyse_kernel(kernel, 1);
  // The test's own per-tap sum for all positive weights at 255.
  float high = 0;
  for (int i = 0; i < 3; ++i) high = static_cast<float>(static_cast<double>(high) + static_cast<double>(third) * 255);
  EXPECT_EQ(analysis.highest_sum, high);
  EXPECT_EQ(analysis.lowest_sum, -127.5f);
  // high comes to 255 here, so 255.5 is cut to 255 and the shift by 1 leaves 127.
  EXPECT_EQ(analysis.highest_stored, static_cast<int>(static_cast<float>(high + 0.5)) >> 1);
  EXPECT_EQ(analysis.lowest_stored, 0);
  const KernelMatrix<float> infinite = {{{std::numeric_limits<float>::infinity(), 0, 0}, {0, 0, 0}, {0, 0, 0}}};
  // An infinite weight over a pixel of 0 gives infinity times 0, which is NaN.
  EXPECT_TRUE(analyse_kernel(infinite, 0).can_be_nan);
}

TEST(KernelAnalysis, ExactnessInSinglePrecision) {
  struct Case {
    std::string text;
    float value;
    bool exact;
  };
  // 16777217 is 2^24 + 1, the first whole number a float cannot hold. The 1 behind a thousand
  // zeros lies past the 800 digits that are kept, so it must still count against exactness after
  // being dropped.
  for (const Case& c :
       {Case{"0.5", 0.5f, true}, Case{"0.1", 0.1f, false}, Case{"0.25e1", 2.5f, true}, Case{"-2.5E-1", -0.25f, true},
        Case{"16777217", 16777216.0f, false}, Case{"16777216", 16777216.0f, true}, Case{"-0", -0.0f, true},
        Case{"1e39", std::numeric_limits<float>::infinity(), false}, Case{"0.100000001490116119384765625", 0.1f, true},
        Case{"5.", 5.0f, true}, Case{"0012.50", 12.5f, true}, Case{"1." + std::string(1000, '0'), 1.0f, true},
        Case{"1." + std::string(1000, '0') + "1", 1.0f, false},
        Case{"10e9223372036854775807", std::numeric_limits<float>::infinity(), false},
        Case{"1e-9223372036854775807", 0.0f, false}}) {
    TextStream text(c.text);
    // The scan's result is dereferenced directly, so a text added to the table has to start with a
    // number.
    EXPECT_EQ(decimal_equals_float(*scan_decimal(text), c.value), c.exact) << c.text;
  }
  EXPECT_EQ(exact_decimal(0.1f), "0.100000001490116119384765625");
}

}  // namespace
}  // namespace convolver
