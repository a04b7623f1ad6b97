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

// Image data of `codes` codes drawn from a mix like a photograph's (many
// literals, pairs for values of 192 and more, short runs) or like a
// drawing's (long runs, empty runs now and then).
std::vector<std::uint8_t> random_codes(std::mt19937& random, std::size_t codes, bool photo) {
  std::vector<std::uint8_t> data;
  for (std::size_t i = 0; i < codes; ++i) {
    const auto kind = random() % 100;
    const auto value = static_cast<std::uint8_t>(random());
    if (photo ? kind < 60 : kind < 10) {
      data.push_back(value & 0xBF);
    } else if (photo ? kind < 85 : kind < 20) {
      data.insert(data.end(), {0xC1, value});
    } else if (photo ? kind < 97 : kind < 40) {
      data.insert(data.end(), {static_cast<std::uint8_t>(0xC2 + random() % 7), value});
    } else if (photo || kind < 95) {
      data.insert(data.end(), {static_cast<std::uint8_t>(0xC0 + random() % 64), value});
    } else {
      data.insert(data.end(), {0xC0, value});
    }
  }
  return data;
}

TEST(Decoder, AnyCodesDecodeAsPixelByPixelWholeAndInBlocks) {
  // Pictures placed anywhere, with dropped columns, short lines, lines that
  // never end, and data cut anywhere, also in the middle of a pair; read
  // whole and in pieces of 61 bytes, which cut the 64-byte scans.
  struct Layout {
    const char* name;
    std::uint16_t width, height, bytes_per_line;
    int x, y;
  };
  const Layout layouts[] = {
      {"the screen", 320, 200, 320, 0, 0},  {"placed right and low", 320, 200, 320, 37, 150},
      {"odd width", 301, 190, 301, 3, 5},   {"dropped columns", 320, 200, 400, 0, 0},
      {"short lines", 320, 200, 250, 0, 0}, {"lines that never end", 320, 200, 0, 0, 0},
      {"narrow", 40, 200, 41, 100, 0},      {"wider than the screen", 700, 30, 700, 10, 0},
  };
  std::mt19937 random(11);
  for (const Layout& layout : layouts) {
    for (const bool photo : {true, false}) {
      PcxHeader header;
      header.xmax = static_cast<std::uint16_t>(layout.width - 1);
      header.ymax = static_cast<std::uint16_t>(layout.height - 1);
      header.bytes_per_line = layout.bytes_per_line;
      const std::vector<std::uint8_t> codes = random_codes(random, photo ? 70000 : 6000, photo);
      for (const std::size_t cut : {codes.size(), std::size_t{20001}, std::size_t{333}, std::size_t{64}}) {
        // A drawing's 6000 codes may take fewer bytes than a cut.
        const auto end = static_cast<std::ptrdiff_t>(std::min(cut, codes.size()));
        const std::vector<std::uint8_t> data(codes.begin(), codes.begin() + end);
        const Screen expected = decoded_pixel_by_pixel(data, header, layout.x, layout.y, 0xA5);
        for (const std::size_t block : {max_block_size, std::size_t{61}}) {
          Screen screen{};
          screen.pixels.fill(0xA5);
          PcxImageDecoder decoder(header, layout.x, layout.y, screen);
          for (std::size_t at = 0; at < data.size() && !decoder.finished(); at += block) {
            ByteCursor piece(std::span<const std::uint8_t>(data).subspan(at, std::min(block, data.size() - at)));
            decoder.decode(piece);
          }
          EXPECT_TRUE(screen.pixels == expected.pixels)
              << layout.name << (photo ? ", photo" : ", drawing") << ", " << cut << " bytes in pieces of " << block;
        }
      }
    }
  }
}

}  // namespace
}  // namespace convolver
