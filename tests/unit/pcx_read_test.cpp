#include "pcx/pcx_read.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>
#include <vector>

#include "sys/interrupt.hpp"

namespace convolver {
namespace {

TEST(Decoder, AnEndlessStreamOfEmptyRunsEndsAtARealInterrupt) {
  // Runs of count 0 never fill a pixel, so no amount of them completes the
  // picture: a pipe fed with them by a writer (which gives up after 4 GiB,
  // so that a decoder deaf to interrupts ends too), and SIGINT from another
  // thread while the decoder reads. The decoder must stop within a block or
  // two of the signal.
  constexpr std::uint64_t writer_limit = std::uint64_t{4} << 30;
  int ends[2];
  ASSERT_EQ(::pipe2(ends, O_CLOEXEC), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  std::atomic<bool> stop{false};
  std::atomic<std::uint64_t> written{0};
  std::thread writer([&] {
    const std::vector<std::uint8_t> empty_runs(65536, 0xC0);
    while (!stop && written < writer_limit) {
      const ssize_t put = ::write(ends[1], empty_runs.data(), empty_runs.size());
      if (put > 0) {
        written += static_cast<std::uint64_t>(put);
      } else {
        pollfd wait{ends[1], POLLOUT, 0};
        ::poll(&wait, 1, 10);
      }
    }
    ::close(ends[1]);
  });
  InterruptGuard interrupts;
  std::atomic<std::uint64_t> written_at_signal{0};
  std::thread interrupter([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    written_at_signal = written.load();
    ::kill(::getpid(), SIGINT);
  });

  PcxHeader header;
  header.xmax = 319;
  header.ymax = 199;
  header.bytes_per_line = 320;
  std::vector<std::uint8_t> buffer(30000);
  ByteSource file(ends[0], 0, buffer);
  Screen screen{};
  decode_pcx_image(file, header, 0, 0, screen);
  interrupter.join();
  stop = true;
  writer.join();
  ::close(ends[0]);

  EXPECT_EQ(pending_interrupt(), SIGINT);
  EXPECT_LT(written - written_at_signal, std::uint64_t{16} << 20) << "bytes written after the signal";
  EXPECT_EQ(screen.pixels, Screen{}.pixels);
}

}  // namespace
}  // namespace convolver
