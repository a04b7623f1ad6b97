#include "pcx/pcx_read.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <ctime>
#include <new>
#include <random>
#include <string>
#include <vector>

#include "pcx/byte_cursor.hpp"
#include "sys/interrupt.hpp"

namespace convolver {
namespace {

// What the feeding process tells the test, in memory both processes share;
// read once the feeder has ended.
struct FeedCounts {
  std::uint64_t written;
  std::uint64_t written_at_signal;
};

// Past the end the cursor gives 0 and stays at the end, whatever is asked of it.
TEST(ByteCursor, ReadsPastTheEndGiveZero) {
  const std::uint8_t bytes[] = {0x34, 0x12, 0xAB};
  ByteCursor cursor(bytes);
  EXPECT_EQ(cursor.u16le(), 0x1234);
  EXPECT_EQ(cursor.u16le(), 0x00AB);  // one byte left: the high byte is 0
  EXPECT_TRUE(cursor.empty());
  EXPECT_EQ(cursor.u8(), 0);
  EXPECT_EQ(cursor.u16le(), 0);
  EXPECT_TRUE(cursor.rest().empty());
  cursor.seek(1000);
  EXPECT_TRUE(cursor.empty());
  EXPECT_EQ(cursor.u8(), 0);
  cursor.seek(2);
  cursor.skip(5);
  EXPECT_TRUE(cursor.empty());
  EXPECT_EQ(cursor.u8(), 0);
  cursor.seek(2);
  EXPECT_EQ(cursor.u8(), 0xAB);
}

TEST(Decoder, AnEndlessStreamOfEmptyRunsEndsAtARealInterrupt) {
  // Runs of count 0 never fill a pixel, so no amount of them completes the
  // picture: a pipe fed with them by another process (which gives up after
  // 4 GiB, so that a decoder deaf to interrupts ends too), and SIGINT from
  // that process while the decoder reads, as from a shell's kill. The test
  // process stays single-threaded like the programs: under qemu-user for
  // i386, a signal handled in one of several threads leaves that thread with
  // another thread's TLS. The decoder must stop within a block or two of the
  // signal.
  constexpr std::uint64_t writer_limit = std::uint64_t{4} << 30;
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  void* const shared = ::mmap(nullptr, sizeof(FeedCounts), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
  ASSERT_NE(shared, MAP_FAILED);
  auto* const counts = new (shared) FeedCounts{};
  const std::vector<std::uint8_t> empty_runs(65536, 0xC0);
  InterruptGuard interrupts;
  const pid_t test_process = ::getpid();
  const pid_t feeder = ::fork();
  ASSERT_GE(feeder, 0);
  if (feeder == 0) {
    // Only calls that are safe after a fork: the pipe's reader going away
    // (EPIPE) ends the feed.
    ::signal(SIGPIPE, SIG_IGN);
    ::close(ends[0]);
    timespec start{};
    ::clock_gettime(CLOCK_MONOTONIC, &start);
    bool signalled = false;
    while (counts->written < writer_limit) {
      if (!signalled) {
        timespec now{};
        ::clock_gettime(CLOCK_MONOTONIC, &now);
        if ((now.tv_sec - start.tv_sec) * 1000000000L + (now.tv_nsec - start.tv_nsec) >= 20000000L) {
          counts->written_at_signal = counts->written;
          ::kill(test_process, SIGINT);
          signalled = true;
        }
      }
      const ssize_t put = ::write(ends[1], empty_runs.data(), empty_runs.size());
      if (put <= 0) break;
      counts->written += static_cast<std::uint64_t>(put);
    }
    ::_exit(0);
  }
  ::close(ends[1]);

  PcxHeader header;
  header.xmax = 319;
  header.ymax = 199;
  header.bytes_per_line = 320;
  std::vector<std::uint8_t> buffer(30000);
  ByteSource file(ends[0], 0, buffer);
  Screen screen{};
  decode_pcx_image(file, header, 0, 0, screen);
  ::close(ends[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(feeder, &status, 0), feeder);

  EXPECT_EQ(pending_interrupt(), SIGINT);
  EXPECT_LT(counts->written - counts->written_at_signal, std::uint64_t{16} << 20) << "bytes written after the signal";
  EXPECT_EQ(screen.pixels, Screen{}.pixels);
  ::munmap(shared, sizeof(FeedCounts));
}

// The decoder's rules one pixel at a time: the stream's pixels fill lines of
// bytes_per_line (0: one line that never ends), of which the first `columns`
// land on the screen at (x, y), for `rows` lines.
Screen decoded_pixel_by_pixel(const std::vector<std::uint8_t>& data, const PcxHeader& header, int x, int y,
                              std::uint8_t background) {
  Screen screen{};
  screen.pixels.fill(background);
  const int columns = std::min<int>(header.width(), screen_width - x);
  const int rows = std::min<int>(header.height(), screen_height - y);
  std::uint64_t pixel = 0;
  const auto put = [&](std::uint8_t value) {
    const std::uint64_t line = header.bytes_per_line == 0 ? 0 : pixel / header.bytes_per_line;
    const std::uint64_t column = header.bytes_per_line == 0 ? pixel : pixel % header.bytes_per_line;
    if (line < static_cast<std::uint64_t>(rows) && column < static_cast<std::uint64_t>(columns)) {
      screen.pixels[pixel_offset(x + static_cast<int>(column), y + static_cast<int>(line))] = value;
    }
    ++pixel;
  };
  for (std::size_t i = 0; i < data.size(); ++i) {
    if (data[i] < 0xC0) {
      put(data[i]);
    } else if (i + 1 < data.size()) {
      for (int n = data[i] & 0x3F; n > 0; --n) put(data[i + 1]);
      ++i;
    }
  }
  return screen;
}

// Image data of `codes` codes drawn from a mix: the percentages of
// literals, of runs of one, of two to short_run_limit and of any count; the
// rest are empty runs.
struct CodeMix {
  const char* name;
  unsigned literals, singles, short_runs, any_runs;
};
const CodeMix photo{"photo", 60, 25, 12, 3};
const CodeMix code_mixes[] = {
    photo,
    {"drawing", 10, 10, 20, 55},
    {"literals", 100, 0, 0, 0},
    {"runs of one", 0, 100, 0, 0},
    {"runs of one and two", 0, 80, 20, 0},
};

std::vector<std::uint8_t> random_codes(std::mt19937& random, std::size_t codes, const CodeMix& mix) {
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < codes; ++i) {
    const auto kind = random() % 100;
    const auto value = static_cast<std::uint8_t>(random());
    if (kind < mix.literals) {
      data.push_back(value & 0xBF);
    } else if (kind < mix.literals + mix.singles) {
      data.insert(data.end(), {0xC1, value});
    } else if (kind < mix.literals + mix.singles + mix.short_runs) {
      data.insert(data.end(), {static_cast<std::uint8_t>(0xC2 + random() % 7), value});
    } else if (kind < mix.literals + mix.singles + mix.short_runs + mix.any_runs) {
      data.insert(data.end(), {static_cast<std::uint8_t>(0xC0 + random() % 64), value});
    } else {
      data.insert(data.end(), {0xC0, value});
    }
  }
  return data;
}

// Both ways of decoding a block, each held against the decoding pixel by
// pixel.
class BlockDecoding : public ::testing::TestWithParam<BlockDecoder> {
 protected:
  void SetUp() override {
    // Run code by run code works on every processor: its tests never skip.
    if (GetParam() == BlockDecoder::runs) {
      ASSERT_TRUE(runs_here(GetParam())) << "the run-by-run decoder does not run";
    }
    if (!runs_here(GetParam())) GTEST_SKIP() << "this processor does not have SSSE3 and POPCNT";
  }
  // `data` decoded in pieces of the lengths `pieces` gives in turn, over a
  // screen of 0xA5.
  Screen decoded(const std::vector<std::uint8_t>& data, const PcxHeader& header, int x, int y,
                 const std::vector<std::size_t>& pieces) const {
    Screen screen{};
    screen.pixels.fill(0xA5);
    PcxImageDecoder decoder(header, x, y, screen, GetParam());
    for (std::size_t at = 0, piece = 0; at < data.size() && !decoder.finished(); ++piece) {
      const std::size_t length = std::min(pieces[piece % pieces.size()], data.size() - at);
      ByteCursor cursor(std::span<const std::uint8_t>(data).subspan(at, length));
      decoder.decode(cursor);
      at += length;
    }
    return screen;
  }
};

struct Layout {
  const char* name;
  std::uint16_t width, height, bytes_per_line;
  int x, y;
  PcxHeader header() const {
    PcxHeader header;
    header.xmax = static_cast<std::uint16_t>(width - 1);
    header.ymax = static_cast<std::uint16_t>(height - 1);
    header.bytes_per_line = bytes_per_line;
    return header;
  }
};

TEST_P(BlockDecoding, AnyCodesDecodeAsPixelByPixelWholeAndInPieces) {
  // Pictures placed anywhere, with dropped columns, short lines, lines that
  // never end, lines whose shown part ends inside a block, and data cut
  // anywhere, also in the middle of a pair; read whole and in pieces that
  // cut the 64-byte blocks everywhere.
  const Layout layouts[] = {
      {"the screen", 320, 200, 320, 0, 0},  {"placed right and low", 320, 200, 320, 37, 150},
      {"odd width", 301, 190, 301, 3, 5},   {"dropped columns", 320, 200, 400, 0, 0},
      {"short lines", 320, 200, 250, 0, 0}, {"lines that never end", 320, 200, 0, 0, 0},
      {"narrow", 40, 200, 41, 100, 0},      {"wider than the screen", 700, 30, 700, 10, 0},
  };
  std::mt19937 random(11);
  std::vector<std::size_t> random_pieces(97);
  for (std::size_t& piece : random_pieces) piece = 1 + random() % 300;
  const std::vector<std::vector<std::size_t>> piece_lengths = {{max_block_size}, {1}, {2}, {61}, {63}, {64}, {65},
                                                               random_pieces};
  for (const Layout& layout : layouts) {
    for (const CodeMix& mix : code_mixes) {
      const PcxHeader header = layout.header();
      const std::vector<std::uint8_t> codes = random_codes(random, &mix == &code_mixes[0] ? 70000 : 6000, mix);
      for (const std::size_t cut : {codes.size(), std::size_t{20001}, std::size_t{333}, std::size_t{64}}) {
        // 6000 codes may take fewer bytes than a cut.
        const auto end = static_cast<std::ptrdiff_t>(std::min(cut, codes.size()));
        const std::vector<std::uint8_t> data(codes.begin(), codes.begin() + end);
        const Screen expected = decoded_pixel_by_pixel(data, header, layout.x, layout.y, 0xA5);
        for (const std::vector<std::size_t>& pieces : piece_lengths) {
          ASSERT_TRUE(decoded(data, header, layout.x, layout.y, pieces).pixels == expected.pixels)
              << layout.name << ", " << mix.name << ", " << cut << " bytes in pieces of " << pieces[0]
              << (pieces.size() > 1 ? " and others" : "");
        }
      }
    }
  }
}

TEST_P(BlockDecoding, EachKindOfCodeAtEachPlaceOfABlock) {
  // A code of each kind at each place of the first 64-byte block and a
  // little past it: after literals, or after runs of one (so that it is a
  // value's place too); then photo-like codes, or empty runs, which leave
  // the pixels behind the block as they were. The lines end inside the
  // blocks that follow, at odd widths and with dropped columns.
  const Layout layouts[] = {
      {"the screen", 320, 200, 320, 0, 0},
      {"odd width, dropped columns", 37, 200, 45, 5, 0},
      {"a line that never ends", 320, 200, 0, 0, 0},
      {"lines of 255", 255, 200, 255, 0, 0},
  };
  std::vector<std::vector<std::uint8_t>> kinds = {
      {0x17},       {0xC1, 0x17}, {0xC1, 0xC1}, {0xC1, 0xFF}, {0xC2, 0xC2}, {0xC3, 0x20},
      {0xC8, 0xC8}, {0xC9, 0x21}, {0xC0, 0xC0}, {0xC0, 0x22}, {0xFF, 0x23}, {0xE0, 0xC1},
  };
  // And 32 runs of eight: more pixels than a line of 255 holds.
  kinds.emplace_back();
  for (int run = 0; run < 32; ++run) kinds.back().insert(kinds.back().end(), {0xC8, static_cast<std::uint8_t>(run)});
  std::mt19937 random(3);
  for (const Layout& layout : layouts) {
    const PcxHeader header = layout.header();
    for (const std::vector<std::uint8_t>& kind : kinds) {
      for (const bool after_pairs : {false, true}) {
        for (const bool empty_runs_behind : {false, true}) {
          for (std::size_t place = 0; place <= 72; ++place) {
            std::vector<std::uint8_t> data;
            while (data.size() < place) {
              if (after_pairs && data.size() + 1 < place) {
                data.insert(data.end(), {0xC1, static_cast<std::uint8_t>(0xC0 + data.size())});
              } else {
                data.push_back(static_cast<std::uint8_t>(data.size()));
              }
            }
            data.insert(data.end(), kind.begin(), kind.end());
            const std::vector<std::uint8_t> rest =
                empty_runs_behind ? std::vector<std::uint8_t>(80, 0xC0) : random_codes(random, 300, photo);
            data.insert(data.end(), rest.begin(), rest.end());
            const Screen expected = decoded_pixel_by_pixel(data, header, layout.x, layout.y, 0xA5);
            for (const std::size_t pieces : {max_block_size, std::size_t{64}}) {
              ASSERT_TRUE(decoded(data, header, layout.x, layout.y, {pieces}).pixels == expected.pixels)
                  << layout.name << ": code " << int{kind[0]} << ", " << int{kind.back()} << " at " << place
                  << (after_pairs ? " after runs of one" : " after literals")
                  << (empty_runs_behind ? ", empty runs behind" : "") << ", in pieces of " << pieces;
            }
          }
        }
      }
    }
  }
}

std::string decoder_name(const ::testing::TestParamInfo<BlockDecoder>& info) {
  return info.param == BlockDecoder::ssse3 ? "ssse3" : "runs";
}

INSTANTIATE_TEST_SUITE_P(BlockDecoders, BlockDecoding, ::testing::Values(BlockDecoder::runs, BlockDecoder::ssse3),
                         decoder_name);

}  // namespace
}  // namespace convolver
