#include "pcx/pcx_write.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "pcx/pcx_read.hpp"

namespace convolver {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The output buffer is exactly the reserve, so that AddressSanitizer sees
// any store past it.
Bytes encode(const Bytes& row, RowEncoder encoder = fastest_row_encoder()) {
  Bytes out(max_encoded_row_size(row.size()));
  out.resize(encode_pcx_row(row, out, encoder));
  return out;
}

Bytes repeat(std::size_t count, std::uint8_t value) { return Bytes(count, value); }

Bytes alternate(std::size_t count, std::uint8_t a, std::uint8_t b) {
  Bytes row;
  for (std::size_t i = 0; i < count; ++i) row.push_back(i % 2 == 0 ? a : b);
  return row;
}

class RowEncoding : public ::testing::TestWithParam<RowEncoder> {
 protected:
  void SetUp() override {
    // A run at a time works on every processor: its tests never skip.
    if (GetParam() == RowEncoder::runs) {
      ASSERT_TRUE(runs_here(GetParam())) << "the run-at-a-time encoder does not run";
    }
    if (!runs_here(GetParam())) GTEST_SKIP() << "this processor does not have SSSE3 and POPCNT";
  }
  Bytes encode(const Bytes& row) const { return convolver::encode(row, GetParam()); }
};

TEST_P(RowEncoding, RunsAndLonePixels) {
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

TEST_P(RowEncoding, WholeRows) {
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

// The encoding by its rules, a run at a time: maximal runs cut into pieces
// of 63 from the left, a lone value below 192 as itself, every other piece
// as a count byte and the value.
Bytes encoded_by_the_rules(const Bytes& row) {
  Bytes out;
  for (std::size_t x = 0; x < row.size();) {
    std::size_t run = 1;
    while (x + run < row.size() && row[x + run] == row[x]) ++run;
    for (std::size_t left = run; left > 0;) {
      const std::size_t piece = std::min<std::size_t>(left, 63);
      if (piece == 1 && row[x] < 0xC0) {
        out.push_back(row[x]);
      } else {
        out.insert(out.end(), {static_cast<std::uint8_t>(0xC0 + piece), row[x]});
      }
      left -= piece;
    }
    x += run;
  }
  return out;
}

TEST_P(RowEncoding, RowsOfEveryLengthAsTheRulesSay) {
  // Photo-like rows (runs of one to three, many values of 192 and more),
  // rows of long runs, and rows of pairs only, whose encoding fills the
  // whole reserve (a store past their last byte is one past the buffer), of
  // every length around the 64-pixel scans and the screen's width; the
  // output buffer is exactly the reserve.
  std::mt19937 random(5);
  for (std::size_t length = 0; length <= 330; ++length) {
    for (const char* kind : {"photo", "long runs", "pairs", "pairs but the last"}) {
      const std::string name = kind;
      Bytes row;
      while (row.size() < length) {
        const std::size_t run = name == "photo" ? 1 + random() % 3 / 2 + random() % 5 / 4 : 1 + random() % 90;
        row.insert(row.end(), std::min(run, length - row.size()), static_cast<std::uint8_t>(random()));
      }
      if (name.starts_with("pairs")) row = alternate(length, 200, 201);
      if (name == "pairs but the last" && length > 0) row.back() = 7;
      EXPECT_EQ(encode(row), encoded_by_the_rules(row)) << length << " " << kind;
    }
  }
}

TEST_P(RowEncoding, RunsOfEveryLengthAtEveryPlaceInTheSteps) {
  // A run of each length up to two pieces and more, of values on both sides
  // of 192 and at the ends of the byte range, starting at each place of two
  // 16-pixel steps, between photo-like pixels or ending the row, in rows
  // also of the screen's width. Each encoding is held against the rules and
  // against the run-at-a-time encoder.
  std::mt19937 random(11);
  const auto photo_pixels = [&](std::size_t count) {
    Bytes pixels;
    while (pixels.size() < count) {
      const std::size_t run = 1 + random() % 3 / 2 + random() % 5 / 4;
      pixels.insert(pixels.end(), std::min(run, count - pixels.size()), static_cast<std::uint8_t>(random()));
    }
    return pixels;
  };
  for (const int level : {0, 191, 192, 255}) {
    const auto value = static_cast<std::uint8_t>(level);
    for (std::size_t run = 1; run <= 130; ++run) {
      for (std::size_t place = 0; place < 32; ++place) {
        for (const std::size_t behind : {std::size_t{0}, std::size_t{1}, std::size_t{40}}) {
          Bytes row = photo_pixels(place);
          // The pixels around the run differ from it, so that it is whole.
          for (std::uint8_t& pixel : row) pixel = pixel == value ? static_cast<std::uint8_t>(value ^ 1) : pixel;
          row.insert(row.end(), run, value);
          Bytes after = photo_pixels(behind);
          for (std::uint8_t& pixel : after) pixel = pixel == value ? static_cast<std::uint8_t>(value ^ 1) : pixel;
          row.insert(row.end(), after.begin(), after.end());
          const Bytes expected = encoded_by_the_rules(row);
          ASSERT_EQ(encode(row), expected)
              << "a run of " << run << " of " << level << " at " << place << " with " << behind << " behind";
          ASSERT_EQ(convolver::encode(row, RowEncoder::runs), expected);
        }
      }
    }
  }
  for (int seed = 0; seed < 200; ++seed) {
    Bytes row = photo_pixels(320);
    // Some rows with a long run in their middle.
    if (seed % 4 == 0) std::fill_n(row.begin() + seed % 97, 64 + seed % 70, static_cast<std::uint8_t>(seed));
    const Bytes expected = encoded_by_the_rules(row);
    ASSERT_EQ(encode(row), expected) << "photo-like row " << seed;
    ASSERT_EQ(convolver::encode(row, RowEncoder::runs), expected);
  }
}

std::string encoder_name(const ::testing::TestParamInfo<RowEncoder>& info) {
  return info.param == RowEncoder::ssse3 ? "ssse3" : "runs";
}

INSTANTIATE_TEST_SUITE_P(RowEncoders, RowEncoding, ::testing::Values(RowEncoder::runs, RowEncoder::ssse3),
                         encoder_name);

// Keeps each block the writer hands over and where it came from; refuses
// the block numbered `refuse` (counted from 0).
struct RecordingSink : ByteSink {
  std::span<const std::uint8_t> buffer;
  std::vector<Bytes> blocks;
  std::size_t refuse = SIZE_MAX;
  std::string fault;

  bool write(std::span<const std::uint8_t> block) override {
    if (block.data() != buffer.data()) fault = "block " + std::to_string(blocks.size()) + " not from the buffer start";
    if (blocks.size() == refuse) return false;
    blocks.emplace_back(block.begin(), block.end());
    return true;
  }
};

struct ScreenCase {
  const char* name;
  std::uint8_t (*pixel)(std::size_t index, std::mt19937& random);
};

const ScreenCase one_colour{"one colour", [](std::size_t, std::mt19937&) { return std::uint8_t{9}; }};
// 200 and 201 in turn: every pixel a pair, the longest file.
const ScreenCase longest{"longest",
                         [](std::size_t i, std::mt19937&) { return static_cast<std::uint8_t>(200 + i % 2); }};
const ScreenCase noise{"noise", [](std::size_t, std::mt19937& random) { return static_cast<std::uint8_t>(random()); }};

Screen screen_of(const ScreenCase& kind) {
  Screen screen{};
  std::mt19937 random(7);
  for (std::size_t i = 0; i < screen.pixels.size(); ++i) screen.pixels[i] = kind.pixel(i, random);
  for (std::size_t entry = 0; entry < screen.colours.size(); ++entry) {
    screen.colours[entry] = {static_cast<std::uint8_t>(entry & 63), static_cast<std::uint8_t>(63 - (entry & 63)),
                             static_cast<std::uint8_t>(entry >> 2)};
  }
  return screen;
}

TEST(Writer, GathersTheFileInBlocksFromTheBufferStartAndReadsBack) {
  // Every block but the last leaves no more than a longest row free, the
  // trailer goes behind the last rows when it fits, and the bytes read back
  // to the same screen and colour table.
  for (const ScreenCase* kind : {&one_colour, &longest, &noise}) {
    for (const std::size_t size : {std::size_t{30000}, pcx_min_gather_buffer}) {
      const std::string name = std::string(kind->name) + " through " + std::to_string(size) + " bytes";
      const Screen shown = screen_of(*kind);
      Bytes buffer(size);
      RecordingSink sink;
      sink.buffer = buffer;
      ASSERT_TRUE(write_pcx(shown, PixelArea{}, buffer, sink)) << name;
      EXPECT_EQ(sink.fault, "") << name;
      Bytes file;
      for (std::size_t i = 0; i < sink.blocks.size(); ++i) {
        // The last two may be the rest of the rows and the trailer on its own.
        if (i + 2 < sink.blocks.size()) {
          EXPECT_GE(sink.blocks[i].size(), size - max_encoded_row_size(320)) << name;
        }
        file.insert(file.end(), sink.blocks[i].begin(), sink.blocks[i].end());
      }
      if (kind == &one_colour && size == 30000) {
        EXPECT_EQ(sink.blocks.size(), 1u) << name;
      }
      if (kind == &longest) {
        EXPECT_EQ(file.size(), 128897u) << name;
      }

      ByteSource source(file);
      PcxHeader header;
      ASSERT_TRUE(read_pcx_header(source, header)) << name;
      EXPECT_EQ(header.xmax, 319);
      EXPECT_EQ(header.ymax, 199);
      EXPECT_EQ(header.bytes_per_line, 320);
      Screen read{};
      decode_pcx_image(source, header, 0, 0, read);
      EXPECT_EQ(read.pixels, shown.pixels) << name;
      Palette palette{};
      EXPECT_EQ(read_pcx_trailer(source, palette), TrailerRead::ok) << name;
      EXPECT_TRUE(palette == shown.colours) << name;
    }
  }
}

TEST(Writer, ARefusedBlockEndsTheSave) {
  const Screen shown = screen_of(noise);
  Bytes buffer(30000);
  for (const std::size_t refuse : {std::size_t{0}, std::size_t{2}}) {
    RecordingSink sink;
    sink.buffer = buffer;
    sink.refuse = refuse;
    EXPECT_FALSE(write_pcx(shown, PixelArea{}, buffer, sink));
    EXPECT_EQ(sink.blocks.size(), refuse);
  }
}

}  // namespace
}  // namespace convolver
