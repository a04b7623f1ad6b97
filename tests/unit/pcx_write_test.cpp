#include "pcx/pcx_write.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace convolver {
namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes encode(const Bytes& row) {
  Bytes out(max_encoded_row_size(row.size()));
  out.resize(encode_pcx_row(row, out));
  return out;
}

Bytes repeat(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

Bytes alternate(std::size_t count, std::uint8_t a, std::uint8_t b) {
  Bytes row;
  for (std::size_t i = 0; i < count; ++i) row.push_back(i % 2 == 0 ? a : b);
  return row;
}

TEST(RowEncoder, RunsAndLonePixels) {
  struct Case {
    const char* name;
    Bytes row;
    Bytes encoded;
  };
  const std::vector<Case> cases = {
      {"two equal", repeat(2, 5), {0xC2, 5}},
      {"63 equal", repeat(63, 5), {0xFF, 5}},
      {"64 equal", repeat(64, 5), {0xFF, 5, 5}},
      {"126 equal", repeat(126, 5), {0xFF, 5, 0xFF, 5}},
      {"130 equal", repeat(130, 9), {0xFF, 9, 0xFF, 9, 0xC4, 9}},
      {"lone 191", {191}, {191}},
      {"lone 192", {192}, {0xC1, 192}},
      {"lone 255 after a run", {7, 7, 255}, {0xC2, 7, 0xC1, 255}},
      {"last pixel differs", {3, 3, 7}, {0xC2, 3, 7}},
  };
  for (const Case& c : cases) EXPECT_EQ(encode(c.row), c.encoded) << c.name;
}

TEST(RowEncoder, WholeRows) {
  // One colour: five pairs of 63 and one of 5, 12 bytes.
  EXPECT_EQ(encode(repeat(320, 200)), (Bytes{0xFF, 200, 0xFF, 200, 0xFF, 200, 0xFF, 200, 0xFF, 200, 0xC5, 200}));
  // Alternating 0 and 1: the indices themselves.
  EXPECT_EQ(encode(alternate(320, 0, 1)), alternate(320, 0, 1));
  // Alternating 200 and 201: 640 bytes, the longest a row can take.
  const Bytes longest = encode(alternate(320, 200, 201));
  ASSERT_EQ(longest.size(), 640u);
  for (std::size_t i = 0; i < 320; ++i) {
    EXPECT_EQ(longest[2 * i], 0xC1);
    EXPECT_EQ(longest[2 * i + 1], i % 2 == 0 ? 200 : 201);
  }
}

}  // namespace
}  // namespace convolver
