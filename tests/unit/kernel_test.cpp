#include <gtest/gtest.h>

#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "kernel/kernel_notes.hpp"

namespace convolver {
namespace {

template <class Weight>
std::vector<Weight> read_weights(const std::string& text) {
  TextStream stream(text);
  const KernelMatrix<Weight> kernel = read_kernel_with_notes<Weight>(stream).kernel;
  std::vector<Weight> weights;
  for (const auto& row : kernel) weights.insert(weights.end(), row.begin(), row.end());
  return weights;
}

std::vector<float> read_floats(const std::string& text) { return read_weights<float>(text); }
std::vector<std::int16_t> read_integers(const std::string& text) { return read_weights<std::int16_t>(text); }

// The first weight of a kernel file holding `text`, if the reader takes one.
template <class Weight>
std::optional<Weight> first_weight(const std::string& text) {
  TextStream stream(text);
  const KernelReading<Weight> reading = read_kernel_with_notes<Weight>(stream);
  if (reading.notes.weights_read == 0) return std::nullopt;
  return weight_at(reading.kernel, 0, 0);
}

TEST(KernelFile, AnyArrangementOfWhiteSpaceReadsTheSameRowByRow) {
  const std::vector<std::int16_t> expected = {1, 2, 3, 4, 5, 6, 7, 8, 9};
  for (const std::string text : {"1 2 3\n4 5 6\n7 8 9\n", "1 2 3 4 5 6 7 8 9", "1\n2\n3\n4\n5\n6\n7\n8\n9",
                                 "\t1\r\n 2\r\n3 \v4\f5 6\n\n\n7 8 9", "1 2 3\r\n4 5 6\r\n7 8 9\r\n"}) {
    EXPECT_EQ(read_integers(text), expected) << text;
  }
}

TEST(KernelFile, MissingAndMalformedWeightsStayZero) {
  using W = std::vector<std::int16_t>;
  EXPECT_EQ(read_integers(""), W(9, 0));
  EXPECT_EQ(read_integers("1 2 3"), (W{1, 2, 3, 0, 0, 0, 0, 0, 0}));
  // The third read takes the 0 and stops at the point; every later read fails there.
  EXPECT_EQ(read_integers("1 2 0.5 3 4 5 6 7 8"), (W{1, 2, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read_integers("1 two 3 4 5 6 7 8 9"), (W{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A lone sign fails, and nothing after it is read.
  EXPECT_EQ(read_integers("1 - 3 4 5 6 7 8 9"), (W{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  // A NUL byte is no white space.
  EXPECT_EQ(read_integers(std::string("1 2\0 3 4 5 6 7 8 9", 17)), (W{1, 2, 0, 0, 0, 0, 0, 0, 0}));
  // Text after the ninth number is never read.
  EXPECT_EQ(read_integers("1 2 3 4 5 6 7 8 9 10 junk"), (W{1, 2, 3, 4, 5, 6, 7, 8, 9}));
}

TEST(KernelFile, CtrlZEndsTheFile) {
  EXPECT_EQ(read_integers("1 2\x1a 3 4 5 6 7 8 9"), (std::vector<std::int16_t>{1, 2, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(KernelFile, IntegersKeepTheLow16BitsOfA32BitValue) {
  struct Case {
    const char* text;
    std::int16_t weight;
  };
  for (const Case& c : {Case{"70000", 4464}, Case{"-1", -1}, Case{"+7", 7}, Case{"32768", -32768}, Case{"65535", -1},
                        Case{"4294967297", 1}, Case{"-70000", -4464}, Case{"0012", 12}}) {
    EXPECT_EQ(first_weight<std::int16_t>(c.text), std::optional<std::int16_t>(c.weight)) << c.text;
  }
}

TEST(KernelFile, FloatSyntax) {
  struct Case {
    const char* text;
    std::optional<float> weight;
  };
  const float inf = std::numeric_limits<float>::infinity();
  for (const Case& c : {
           Case{"5", 5.0f},
           Case{".5", 0.5f},
           Case{"5.", 5.0f},
           Case{"-2.5e-1", -0.25f},
           Case{"+1E2", 100.0f},
           Case{"0.1", 0.1f},
           Case{"1e39", inf},
           Case{"-1e39", -inf},
           Case{"1e-50", 0.0f},
           // Single precision's subnormals, and numbers beyond double's range both ways.
           Case{"1e-45", 0x1p-149f},
           Case{"1e-40", 1e-40f},
           Case{"-3e-39", -3e-39f},
           Case{"1e-310", 0.0f},
           Case{"2e308", inf},
           Case{"1e999999999999", inf},
           Case{".", std::nullopt},
           Case{"-", std::nullopt},
           Case{"e5", std::nullopt},
           Case{"nan", std::nullopt},
           Case{"inf", std::nullopt},
           // Hex floats are not this syntax: the 0 is read and the x stops the next read.
           Case{"0x1p3", 0.0f},
       }) {
    EXPECT_EQ(first_weight<float>(c.text), c.weight) << c.text;
  }
}

TEST(KernelFile, FloatExponentCountsOnlyWhenComplete) {
  // "1e x": the number is 1 and the next read fails at the e.
  EXPECT_EQ(read_floats("1e x"), (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  // Were the e consumed, the 5 would be read as the second weight.
  EXPECT_EQ(read_floats("1e 5"), (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read_floats("1e+ 5"), (std::vector<float>{1, 0, 0, 0, 0, 0, 0, 0, 0}));
  EXPECT_EQ(read_floats("1e+2 5"), (std::vector<float>{100, 5, 0, 0, 0, 0, 0, 0, 0}));
  // A second point starts the next number, as the decimal conversion reads it.
  EXPECT_EQ(read_floats("1.2.5"), (std::vector<float>{1.2f, 0.5f, 0, 0, 0, 0, 0, 0, 0}));
}

TEST(KernelFile, FloatsRoundToNearestThroughDouble) {
  // Just above the halfway point between 1 and the next float, but closer to
  // that halfway point than to any other double: the conversion to double
  // lands on the tie, which single precision rounds to even.
  EXPECT_EQ(first_weight<float>("1.00000005960464477539930971"), std::optional<float>(1.0f));
  // Long mantissas keep their value: 800 ones after the point.
  const std::string long_text = "0." + std::string(800, '1') + "9";
  EXPECT_EQ(first_weight<float>(long_text), std::optional<float>(0.11111111f));
  // Many leading digits move the decimal exponent.
  EXPECT_EQ(first_weight<float>(std::string(1000, '1')), std::optional<float>(std::numeric_limits<float>::infinity()));
}

}  // namespace
}  // namespace convolver
