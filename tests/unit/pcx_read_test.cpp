#include "pcx/pcx_read.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <ctime>
#include <new>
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

}  // namespace
}  // namespace convolver
