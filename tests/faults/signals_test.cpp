// The signals that end a run (SIGINT and SIGTERM during every key wait of
// both programs; SIGHUP, SIGQUIT, SIGALRM, SIGUSR1 and SIGUSR2 during the
// main one), run on a pseudo-terminal as a user would run them, off-screen
// and with the terminal view: the run ends with status 128 + signal, the
// terminal gets back the modes it had, no temporary file is left, and the
// destination is either untouched (the signal came before the save) or the
// complete result (FIXEDMIX saves before its key wait). In the terminal view
// the main wait is also signalled in the middle of a ten-minute sweep.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/pcx_fixture.hpp"
#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_pcx::Bytes;
using testing_pcx::read_file;
using testing_pcx::write_file;

const fs::path build_dir = CONVOLVER_BUILD_DIR;

// Whether the process sleeps in poll watching standard input, where the key
// wait waits (a wait for the display module polls too, on other
// descriptors). poll and ppoll both take the descriptors' array and its
// length first, which the process's memory holds.
bool waits_in_poll(pid_t pid) {
  const std::string process = "/proc/" + std::to_string(pid);
  std::ifstream wchan(process + "/wchan");
  std::string where;
  wchan >> where;
  if (where.find("poll") == std::string::npos) return false;
  std::ifstream call(process + "/syscall");
  std::string number, array, count;
  if (!(call >> number >> array >> count)) return false;
  std::vector<pollfd> watched(std::min<std::size_t>(std::stoull(count, nullptr, 16), 16));
  const int memory = ::open((process + "/mem").c_str(), O_RDONLY | O_CLOEXEC);
  const std::size_t size = watched.size() * sizeof(pollfd);
  const bool read =
      memory >= 0 && ::pread(memory, watched.data(), size, static_cast<off_t>(std::stoull(array, nullptr, 16))) ==
                         static_cast<ssize_t>(size);
  if (memory >= 0) ::close(memory);
  return read && std::any_of(watched.begin(), watched.end(), [](const pollfd& p) { return p.fd == STDIN_FILENO; });
}

struct SignalledRun {
  int exit_status = -1;  // -1: did not end by exit
  std::string output;
  bool reached_wait = false;
  termios before{};
  termios after{};
};

// Runs `program` on a new pseudo-terminal, waits until it has printed
// `message` (if any) and sleeps in its key wait, sends `signal` and collects
// the result. Every wait has a limit; a run that does not end is killed.
SignalledRun run_and_signal(const std::string& program, const std::vector<std::string>& args,
                            const std::string& message, int signal, const char* display) {
  SignalledRun run;
  int master = -1, terminal = -1;
  winsize size{};  // a terminal the size of a usual window, big enough for the terminal view
  size.ws_row = 50;
  size.ws_col = 160;
  if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0) return run;
  ::tcgetattr(terminal, &run.before);

  const pid_t pid = ::fork();
  if (pid == 0) {
    testing_process::take_terminal(terminal, master);
    // The dispositions a user's shell gives, whatever the test runner had.
    for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
    // "sweep": the terminal view, its sweep far longer than the test.
    const bool sweeping = std::string_view(display) == "sweep";
    ::setenv("CONVOLVER_DISPLAY", sweeping ? "terminal" : display, 1);
    if (sweeping) {
      ::setenv("CONVOLVER_REDRAW_MS", "600000", 1);
    } else {
      ::unsetenv("CONVOLVER_REDRAW_MS");
    }
    ::setenv("TERM", "xterm-256color", 1);
    ::setenv("COLORTERM", "truecolor", 1);
    std::vector<char*> argv{const_cast<char*>(program.c_str())};
    for (const auto& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    ::execv(program.c_str(), argv.data());
    ::_exit(127);
  }

  const auto drain = [&](int timeout_ms) {
    pollfd watched{master, POLLIN, 0};
    if (::poll(&watched, 1, timeout_ms) > 0 && (watched.revents & POLLIN) != 0) {
      char buffer[4096];
      const ssize_t got = ::read(master, buffer, sizeof buffer);
      if (got > 0) run.output.append(buffer, static_cast<std::size_t>(got));
    }
  };
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (std::chrono::steady_clock::now() < deadline) {
    drain(10);
    if (run.output.find(message) != std::string::npos && waits_in_poll(pid)) {
      run.reached_wait = true;
      break;
    }
  }
  ::kill(pid, run.reached_wait ? signal : SIGKILL);

  int status = 0;
  while (std::chrono::steady_clock::now() < deadline + 10s) {
    drain(10);
    if (::waitpid(pid, &status, WNOHANG) == pid) break;
  }
  if (::waitpid(pid, &status, WNOHANG) == 0) {
    ::kill(pid, SIGKILL);
    ::waitpid(pid, &status, 0);
  } else if (WIFEXITED(status)) {
    run.exit_status = WEXITSTATUS(status);
  }
  ::tcgetattr(terminal, &run.after);
  // With our own end of the terminal closed, the master reads end of file
  // (EIO) only after everything the child wrote: its last restore included.
  ::close(terminal);
  for (;;) {
    pollfd watched{master, POLLIN, 0};
    if (::poll(&watched, 1, 10000) <= 0) break;
    char buffer[4096];
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) break;
    run.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(master);
  return run;
}

bool same_modes(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag && a.c_lflag == b.c_lflag &&
         a.c_cc[VMIN] == b.c_cc[VMIN] && a.c_cc[VTIME] == b.c_cc[VTIME];
}

enum class Wait { palette_failure, display_failure, main };

// The display is off-screen ("none"), or the terminal view on the
// pseudo-terminal ("terminal"; "sweep": signalled while the result sweeps in).
struct Case {
  const char* program;
  Wait wait;
  int signal;
  const char* display;
};

std::vector<Case> all_cases() {
  std::vector<Case> cases;
  for (const char* program : {"floatmix", "fixedmix"}) {
    for (const Wait wait : {Wait::palette_failure, Wait::display_failure, Wait::main}) {
      for (const int signal : {SIGINT, SIGTERM}) {
        for (const char* display : {"none", "terminal"}) cases.push_back({program, wait, signal, display});
        // Only the main wait follows the redraw, so only it sweeps.
        if (wait == Wait::main) cases.push_back({program, wait, signal, "sweep"});
      }
    }
    for (const int signal : {SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2}) {
      for (const char* display : {"none", "terminal"}) cases.push_back({program, Wait::main, signal, display});
    }
  }
  return cases;
}

std::string case_name(const ::testing::TestParamInfo<Case>& info) {
  const char* waits[] = {"palette_failure", "display_failure", "main"};
  return std::string(info.param.program) + "_" + waits[static_cast<int>(info.param.wait)] + "_" + std::string("SIG") +
         sigabbrev_np(info.param.signal) + "_" + info.param.display;
}

// The terminal view hides the cursor while it shows the picture; it must
// show it again, with the colours reset, after the last time it hid it, and
// switch off the button reports after the last time it switched them on.
bool terminal_view_restored(const std::string& output) {
  const auto hidden = output.rfind("\033[?25l");
  const auto reporting = output.rfind("\033[?1000h");
  return hidden != std::string::npos && output.find("\033[0m\033[?25h", hidden) != std::string::npos &&
         (reporting == std::string::npos || output.find("\033[?1000l", reporting) != std::string::npos);
}

class SignalDuringKeyWait : public ::testing::TestWithParam<Case> {
 protected:
  void SetUp() override {
    const std::string identity = "0 0 0\n0 1 0\n0 0 0\n";
    write_file(scratch_ / "identity.txt", Bytes(identity.begin(), identity.end()));
    Bytes picture = read_file(build_dir / "samples" / "gray-ramp.pcx");
    ASSERT_GT(picture.size(), 128u);
    if (GetParam().wait == Wait::palette_failure) picture[1] = 3;  // version 3: palette -10
    if (GetParam().wait == Wait::display_failure) picture[0] = 0;  // manufacturer 0: display -5
    write_file(scratch_ / "picture.pcx", picture);
    write_file(scratch_ / "result.pcx", old_);
  }

  std::vector<std::string> arguments() const {
    return {scratch_ / "identity.txt", scratch_ / "picture.pcx", "-d", scratch_ / "result.pcx"};
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }

  testing_support::ScratchDirectory scratch_{"signals"};
  const std::string& directory_ = scratch_.path();
  const Bytes old_ = Bytes(5000, 'o');
};

TEST_P(SignalDuringKeyWait, EndsCleanly) {
  const Case c = GetParam();
  const std::string program = (build_dir / c.program).string();
  const char* message = c.wait == Wait::palette_failure   ? "Could Not Obtain Palette from PCX File -10"
                        : c.wait == Wait::display_failure ? "Could Not Display the PCX Picture -5"
                                                          : "";
  const SignalledRun run = run_and_signal(program, arguments(), message, c.signal, c.display);
  ASSERT_TRUE(run.reached_wait) << "never reached the key wait; output:\n" << run.output;
  EXPECT_EQ(run.exit_status, 128 + c.signal) << run.output;
  EXPECT_TRUE(same_modes(run.before, run.after)) << "terminal modes not restored";
  if (std::string(c.display) != "none") {
    EXPECT_TRUE(terminal_view_restored(run.output)) << "the terminal view left the cursor hidden or buttons reported";
  }
  EXPECT_EQ(entries(), (std::vector<std::string>{"identity.txt", "picture.pcx", "result.pcx"}))
      << "a temporary file was left";
  EXPECT_EQ(run.output.find("BBS"), std::string::npos) << "an interrupted run shows no closing screen";

  const Bytes saved = read_file(scratch_ / "result.pcx");
  if (c.wait == Wait::main && std::string(c.program) == "fixedmix") {
    // FIXEDMIX saved before its key wait: the destination is the whole
    // result, the same as an uninterrupted run gives.
    const std::string expected = directory_ + "-expected.pcx";
    const auto plain = testing_process::run({program, arguments()[0], arguments()[1], "-d", expected});
    ASSERT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(saved, read_file(expected));
    fs::remove(expected);
  } else {
    EXPECT_EQ(saved, old_) << "the destination changed before the save was due";
  }
}

INSTANTIATE_TEST_SUITE_P(BothPrograms, SignalDuringKeyWait, ::testing::ValuesIn(all_cases()), case_name);

}  // namespace
