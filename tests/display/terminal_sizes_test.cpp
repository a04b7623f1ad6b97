// The terminal view on a real pseudo-terminal that reports hostile sizes:
// 65535 x 65535 cells, or pixels, with TERM for sixel and kitty graphics.
// The run goes through its sweep and key wait and ends normally, writes a
// bounded amount, draws pixel graphics only for believable cell sizes, and
// leaves the cursor shown and the button reports off.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>

#include "support/process.hpp"

namespace {

using namespace std::chrono_literals;

const std::string build_dir = CONVOLVER_BUILD_DIR;
const std::string source_dir = CONVOLVER_SOURCE_DIR;
// Far more than any bounded picture and its sweep take.
constexpr std::size_t most_output = 48u << 20;

enum class Drawn { symbols, kitty, sixels };

struct SizeCase {
  const char* name;
  winsize size;
  const char* term;
  Drawn expected;
};

struct TerminalRun {
  int exit_status = -1;  // -1: killed or did not end
  std::string output;
};

// Runs FLOATMIX with the terminal view on a new pseudo-terminal of `size`;
// answers its key wait once the wait has switched on the button reports.
TerminalRun run_on_terminal(winsize size, const char* term) {
  TerminalRun run;
  int master = -1, terminal = -1;
  if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0) return run;
  const std::string program = build_dir + "/floatmix";
  const std::string kernel = source_dir + "/kernels/floatmix/identity.txt";
  const std::string picture = build_dir + "/samples/gray-ramp.pcx";
  const pid_t pid = ::fork();
  if (pid == 0) {
    testing_process::take_terminal(terminal, master);
    ::setenv("CONVOLVER_DISPLAY", "terminal", 1);
    ::setenv("CONVOLVER_REDRAW_MS", "300", 1);
    ::setenv("TERM", term, 1);
    ::setenv("COLORTERM", "truecolor", 1);
    ::unsetenv("CONVOLVER_TERMINAL_COLORS");
    ::execl(program.c_str(), program.c_str(), kernel.c_str(), picture.c_str(), static_cast<char*>(nullptr));
    ::_exit(127);
  }
  ::close(terminal);

  bool answered = false;
  const auto deadline = std::chrono::steady_clock::now() + 60s;
  char buffer[65536];
  for (;;) {
    if (std::chrono::steady_clock::now() > deadline || run.output.size() > most_output) {
      ::kill(pid, SIGKILL);
      break;
    }
    pollfd watched{master, POLLIN, 0};
    if (::poll(&watched, 1, 100) <= 0) continue;
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;  // EIO once the child and its terminal are gone
    run.output.append(buffer, static_cast<std::size_t>(got));
    if (!answered && run.output.find("\033[?1000h") != std::string::npos) {
      answered = ::write(master, "x", 1) == 1;
    }
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  if (WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  ::close(master);
  return run;
}

winsize cells_and_pixels(std::uint16_t columns, std::uint16_t rows, std::uint16_t width, std::uint16_t height) {
  winsize size{};
  size.ws_col = columns;
  size.ws_row = rows;
  size.ws_xpixel = width;
  size.ws_ypixel = height;
  return size;
}

void PrintTo(const SizeCase& c, std::ostream* out) { *out << c.name; }

class HostileTerminalSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(HostileTerminalSize, BoundedPictureAndTheTerminalRestored) {
  const SizeCase& c = GetParam();
  const TerminalRun run = run_on_terminal(c.size, c.term);
  ASSERT_EQ(run.exit_status, 0) << "the run did not end by itself; " << run.output.size() << " bytes written";
  EXPECT_LT(run.output.size(), 24u << 20) << "the picture was not bounded";
  const bool kitty = run.output.find("\033_G") != std::string::npos;
  const bool sixels = run.output.find("\033P") != std::string::npos;
  EXPECT_EQ(kitty, c.expected == Drawn::kitty);
  EXPECT_EQ(sixels, c.expected == Drawn::sixels);
  const std::size_t hidden = run.output.rfind("\033[?25l");
  ASSERT_NE(hidden, std::string::npos) << "no picture drawn";
  EXPECT_NE(run.output.find("\033[0m\033[?25h", hidden), std::string::npos) << "the cursor was left hidden";
  EXPECT_NE(run.output.find("\033[?1006l\033[?1000l", run.output.rfind("\033[?1000h")), std::string::npos)
      << "the button reports were left on";
  EXPECT_NE(run.output.find("BBS"), std::string::npos) << "no closing screen";
}

INSTANTIATE_TEST_SUITE_P(
    Sizes, HostileTerminalSize,
    ::testing::Values(SizeCase{"cells_65535", cells_and_pixels(65535, 65535, 0, 0), "xterm-256color", Drawn::symbols},
                      // Cells of 819 x 2730 pixels, or of one pixel: no font has them.
                      SizeCase{"kitty_pixels_65535", cells_and_pixels(80, 24, 65535, 65535), "xterm-kitty",
                               Drawn::symbols},
                      SizeCase{"sixel_cells_and_pixels_65535", cells_and_pixels(65535, 65535, 65535, 65535), "mlterm",
                               Drawn::symbols},
                      // Believable cells of 10 x 20 pixels on a huge terminal.
                      SizeCase{"kitty_huge", cells_and_pixels(6000, 3000, 60000, 60000), "xterm-kitty", Drawn::kitty},
                      SizeCase{"sixel_huge", cells_and_pixels(6000, 3000, 60000, 60000), "mlterm", Drawn::sixels}),
    [](const ::testing::TestParamInfo<SizeCase>& param) { return std::string(param.param.name); });

// Too small a terminal is named, with the side that is short, and refused:
// no picture, nothing changed.
TEST(TinyTerminal, IsRefusedWithItsSize) {
  const struct {
    std::uint16_t columns, rows;
    std::string reason;
  } cases[] = {
      {3, 3, "3 x 3 cells: 3 columns and 3 rows, fewer than the 4 x 6 the picture needs"},
      {6, 4, "6 x 4 cells: 4 rows, fewer than the 6 the picture needs"},
      {3, 30, "3 x 30 cells: 3 columns, fewer than the 4 the picture needs"},
  };
  for (const auto& c : cases) {
    const TerminalRun run = run_on_terminal(cells_and_pixels(c.columns, c.rows, 0, 0), "xterm-256color");
    EXPECT_EQ(run.exit_status, 1);
    EXPECT_NE(run.output.find("floatmix: cannot show the picture in the terminal: the terminal has " + c.reason),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("\033[?25l"), std::string::npos);
  }
}

}  // namespace
