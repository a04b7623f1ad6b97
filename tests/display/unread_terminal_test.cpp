// A terminal that nobody reads (a stopped flow, a hung link): SIGTERM must
// still end the run, within the watchdog's time, with 128 + 15, nothing
// saved, no process of the run left, and the terminal's modes put back. The
// terminal view's module blocks writing its picture there; a headless
// FIXEDMIX blocks writing the message of its failed save to a terminal whose
// output is full from the start.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <string>
#include <thread>

#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace {

using namespace std::chrono_literals;

const std::string build_dir = CONVOLVER_BUILD_DIR;
const std::string source_dir = CONVOLVER_SOURCE_DIR;

struct UnreadRun {
  int status = -1;  // -1: it did not end and was killed
  bool processes_left = false;
  tcflag_t modes_before = 0;
  tcflag_t modes_after = 0;
};

// Writes to the terminal until its output holds no more, through a
// descriptor of its own, so that the program's stays blocking. The kernel
// moves what was written on to the reading side a moment later, which makes
// room again: full is when a moment later nothing more goes in.
void fill_output(int master) {
  const int writer = ::open(::ptsname(master), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  ASSERT_GE(writer, 0);
  const std::string block(512, 'x');
  for (bool took = true; took;) {
    took = false;
    while (::write(writer, block.data(), block.size()) > 0) took = true;
    EXPECT_EQ(errno, EAGAIN);
    std::this_thread::sleep_for(100ms);
  }
  ::close(writer);
}

struct UnreadCase {
  const char* name;
  const char* program;
  const char* display;
  const char* destination;
  bool full_from_the_start;
};

// The case's program on a new pseudo-terminal that nobody reads, SIGTERM a
// moment after it starts.
UnreadRun run_unread(const UnreadCase& c, const std::string& folder) {
  UnreadRun run;
  int master = -1, terminal = -1;
  winsize size{30, 80, 0, 0};
  if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0) return run;
  termios modes{};
  ::tcgetattr(terminal, &modes);
  run.modes_before = modes.c_lflag & (ICANON | ECHO);
  if (c.full_from_the_start) fill_output(master);
  const std::string program = build_dir + "/" + c.program;
  const std::string kernel = source_dir + "/kernels/" + c.program + "/blur.txt";
  const std::string picture = build_dir + "/samples/gray-ramp.pcx";
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (::chdir(folder.c_str()) != 0) ::_exit(127);
    testing_process::take_terminal(terminal, master);
    ::setenv("CONVOLVER_DISPLAY", c.display, 1);
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("COLORTERM", "truecolor", 1);
    ::execl(program.c_str(), program.c_str(), kernel.c_str(), picture.c_str(), "-d", c.destination,
            static_cast<char*>(nullptr));
    ::_exit(127);
  }
  std::this_thread::sleep_for(1500ms);
  ::kill(pid, SIGTERM);
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + 20s;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(-pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      status = -1;
      break;
    }
    std::this_thread::sleep_for(20ms);
  }
  if (status != -1 && WIFEXITED(status)) run.status = WEXITSTATUS(status);
  if (status != -1 && WIFSIGNALED(status)) run.status = 128 + WTERMSIG(status);
  // The program leads a session of its own: whatever it started is in it.
  run.processes_left = ::kill(-pid, 0) == 0;
  ::kill(-pid, SIGKILL);
  ::tcgetattr(terminal, &modes);
  run.modes_after = modes.c_lflag & (ICANON | ECHO);
  ::close(terminal);
  ::close(master);
  return run;
}

class UnreadTerminal : public ::testing::TestWithParam<UnreadCase> {};

TEST_P(UnreadTerminal, SigtermEndsTheRunAndPutsTheTerminalBack) {
  const testing_support::ScratchDirectory folder("unread_terminal");
  const UnreadRun run = run_unread(GetParam(), folder.path());
  EXPECT_EQ(run.status, 128 + SIGTERM) << "-1: the run did not end";
  EXPECT_FALSE(run.processes_left) << "a process of the run is still running";
  EXPECT_EQ(run.modes_after, run.modes_before) << "the terminal's modes were not put back";
  EXPECT_NE(::access((folder / "out.pcx").c_str(), F_OK), 0) << "a result was saved";
}

INSTANTIATE_TEST_SUITE_P(Displays, UnreadTerminal,
                         ::testing::Values(
                             // The module blocks writing the picture's sweep.
                             UnreadCase{"terminal_view", "floatmix", "terminal", "out.pcx", false},
                             // The save's message blocks on the full terminal.
                             UnreadCase{"headless_save_message", "fixedmix", "none", "missing/out.pcx", true}),
                         [](const ::testing::TestParamInfo<UnreadCase>& param) {
                           return std::string(param.param.name);
                         });

}  // namespace
