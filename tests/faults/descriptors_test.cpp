// The programs under descriptor states that a shell or a script can hand
// them: standard descriptors closed, an output pipe whose reader is gone or
// that is non-blocking and full, and a FIFO destination with a slow reader.
// Each run ends as a complete run does, within its time limit, and no byte
// of the console text or the picture is lost. The run's own descriptors are
// no destination, and bytes in its signal pipe do not make its key wait spin.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "support/pcx_fixture.hpp"
#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing_pcx::Bytes;

const fs::path build_dir = CONVOLVER_BUILD_DIR;

// Starts `argv` with every signal at its default action, after `prepare` has
// set up its descriptors in the child.
pid_t start(const std::vector<std::string>& argv, const std::function<void()>& prepare) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    for (int number = 1; number < NSIG; ++number) ::signal(number, SIG_DFL);
    ::setenv("CONVOLVER_DISPLAY", "none", 1);
    ::setenv("LANG", "C.UTF-8", 1);
    prepare();
    std::vector<char*> args;
    for (const auto& arg : argv) args.push_back(const_cast<char*>(arg.c_str()));
    args.push_back(nullptr);
    ::execv(args[0], args.data());
    ::_exit(127);
  }
  return pid;
}

// The exit status, or 128 + signal; a run still going after 30 s is killed
// and counts as -1.
int finish(pid_t pid) {
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    if (std::chrono::steady_clock::now() > deadline) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(2ms);
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// Whether the process sleeps in poll or has ended.
bool polls_or_ended(pid_t pid) {
  const auto sleep = testing_process::sleep_of(pid);
  return sleep.ended || sleep.polls;
}

// Whether the process sleeps in poll (only the key wait polls, with its
// output on /dev/null).
bool in_poll(pid_t pid) { return testing_process::sleep_of(pid).polls; }

// The descriptors from 3 up that the process opened itself (close-on-exec),
// with their access modes.
std::vector<std::pair<int, int>> own_descriptors(pid_t pid) {
  std::vector<std::pair<int, int>> own;
  for (const auto& entry : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fdinfo")) {
    const int fd = std::stoi(entry.path().filename());
    std::ifstream info(entry.path());
    std::string key;
    std::string flags = "0";
    while (info >> key && key != "flags:") {
    }
    info >> flags;
    const unsigned long bits = std::stoul(flags, nullptr, 8);
    if (fd > 2 && (bits & O_CLOEXEC) != 0) own.emplace_back(fd, static_cast<int>(bits & O_ACCMODE));
  }
  std::sort(own.begin(), own.end());
  return own;
}

// Samples of the process's state in which it was running or ready to run.
int running_samples(pid_t pid, int samples) {
  int running = 0;
  for (int i = 0; i < samples; ++i) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    const auto end_of_name = line.rfind(')');
    if (end_of_name != std::string::npos && line.compare(end_of_name, 3, ") R") == 0) ++running;
    std::this_thread::sleep_for(20ms);
  }
  return running;
}

class Descriptors : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string identity = "0 0 0\n0 1 0\n0 0 0\n";
    testing_pcx::write_file(scratch_ / "identity.txt", Bytes(identity.begin(), identity.end()));
    fs::copy_file(build_dir / "samples" / "gray-ramp.pcx", scratch_ / "picture.pcx");
    const auto plain = testing_process::run(arguments(scratch_ / "expected.pcx"));
    ASSERT_EQ(plain.status, 0);
    closing_screen_ = plain.output;
    expected_ = testing_pcx::read_file(scratch_ / "expected.pcx");
  }

  std::vector<std::string> arguments(const std::string& destination, const char* program = "floatmix") const {
    return {(build_dir / program).string(), scratch_ / "identity.txt", scratch_ / "picture.pcx", "-d", destination};
  }

  // A run of `program` in its key wait, its input a pipe that stays open
  // until `input` is closed.
  pid_t start_waiting(const char* program, int& input) {
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    const pid_t pid = start(arguments(scratch_ / "result.pcx", program), [&] {
      ::dup2(ends[0], 0);
      ::close(ends[0]);
      ::close(ends[1]);
      const int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 1);
      ::close(null);
    });
    ::close(ends[0]);
    input = ends[1];
    for (int i = 0; i < 3000 && !in_poll(pid); ++i) std::this_thread::sleep_for(2ms);
    return pid;
  }

  testing_support::ScratchDirectory scratch_{"descriptors"};
  std::string closing_screen_;
  Bytes expected_;
};

// A closed descriptor 0, 1 or 2 gets /dev/null before the run opens anything:
// no file of the run takes its place (the interrupt pipe on 0 made the key
// wait poll itself for ever).
TEST_F(Descriptors, ClosedStandardDescriptorsRunToTheEnd) {
  const std::vector<std::vector<int>> closed_sets = {{0}, {1}, {2}, {0, 1, 2}};
  for (const char* program : {"floatmix", "fixedmix"}) {
    for (const auto& closed : closed_sets) {
      SCOPED_TRACE(std::string(program) + ", closed " + std::to_string(closed.size()) + " from " +
                   std::to_string(closed.front()));
      const std::string destination = scratch_ / "result.pcx";
      fs::remove(destination);
      const pid_t pid = start(arguments(destination, program), [&] {
        const int null = ::open("/dev/null", O_RDWR);
        for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
        ::close(null);
        for (const int fd : closed) ::close(fd);
      });
      EXPECT_EQ(finish(pid), 0);
      EXPECT_EQ(testing_pcx::read_file(destination), expected_);
    }
  }
}

// SIGPIPE at its default action would kill the run at its first console
// write: ignored, the writes fail quietly and the saves still complete.
TEST_F(Descriptors, OutputPipeWithoutReaderKeepsTheRunsStatus) {
  for (const char* program : {"floatmix", "fixedmix"}) {
    SCOPED_TRACE(program);
    const std::string destination = scratch_ / "result.pcx";
    fs::remove(destination);
    int ends[2];
    ASSERT_EQ(::pipe(ends), 0);
    ::close(ends[0]);
    const pid_t pid = start(arguments(destination, program), [&] {
      ::dup2(ends[1], 1);
      ::close(ends[1]);
      const int null = ::open("/dev/null", O_RDONLY);
      ::dup2(null, 0);
    });
    ::close(ends[1]);
    EXPECT_EQ(finish(pid), 0);
    EXPECT_EQ(testing_pcx::read_file(destination), expected_);
  }
}

// A non-blocking standard output that is full when the run writes: the run
// waits until the reader takes more, and the whole closing screen arrives.
TEST_F(Descriptors, FullNonBlockingOutputPipeGetsEveryByte) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  ASSERT_EQ(::fcntl(ends[1], F_SETFL, O_NONBLOCK), 0);
  std::size_t filled = 0;
  const std::string filler(4096, 'f');
  for (ssize_t n; (n = ::write(ends[1], filler.data(), filler.size())) > 0;) filled += static_cast<std::size_t>(n);
  const pid_t pid = start(arguments(scratch_ / "result.pcx"), [&] {
    ::dup2(ends[1], 1);
    ::close(ends[0]);
    ::close(ends[1]);
    const int null = ::open("/dev/null", O_RDONLY);
    ::dup2(null, 0);
  });
  ::close(ends[1]);
  // The save is in place before the closing screen is written: from then on
  // a poll is the wait for the pipe.
  for (int i = 0; i < 3000 && !(fs::exists(scratch_ / "result.pcx") && polls_or_ended(pid)); ++i) {
    std::this_thread::sleep_for(2ms);
  }
  const std::string output = testing_process::read_all(ends[0]);
  ::close(ends[0]);
  EXPECT_EQ(finish(pid), 0);
  ASSERT_GE(output.size(), filled);
  EXPECT_EQ(output.substr(filled), closing_screen_);
}

// A FIFO destination is opened non-blocking (no reader: the save fails at
// once); a reader slower than the save still gets the whole file.
TEST_F(Descriptors, FifoDestinationWithASlowReaderGetsTheWholeFile) {
  const std::string fifo = scratch_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  ASSERT_GE(reader, 0);
  ::fcntl(reader, F_SETPIPE_SZ, 4096);  // far smaller than the picture
  const pid_t pid = start(arguments(fifo), [] {
    const int null = ::open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) ::dup2(null, fd);
  });
  for (int i = 0; i < 3000 && !polls_or_ended(pid); ++i) std::this_thread::sleep_for(2ms);
  // Until the writer has opened it, the FIFO reads as empty: wait for the
  // first bytes, then read to the end.
  std::string got;
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (got.empty() && std::chrono::steady_clock::now() < deadline) {
    pollfd watched{reader, POLLIN, 0};
    if (::poll(&watched, 1, 10) > 0) got = testing_process::read_all(reader);
  }
  ::fcntl(reader, F_SETFL, 0);
  got += testing_process::read_all(reader);
  ::close(reader);
  EXPECT_EQ(finish(pid), 0);
  EXPECT_EQ(Bytes(got.begin(), got.end()), expected_);
}

// The program's own descriptors (here the signal pipe's two ends) are no
// destination, by any name: the save fails with its message and its reason,
// the run ends as a run with a failed save does, and the pipe that the key
// wait polls gets no bytes.
TEST_F(Descriptors, TheProgramsOwnDescriptorsAreNoDestination) {
  for (const char* program : {"floatmix", "fixedmix"}) {
    int input = -1;
    const pid_t waiting = start_waiting(program, input);
    const auto own = own_descriptors(waiting);
    ::close(input);
    ASSERT_EQ(finish(waiting), 0);
    ASSERT_GE(own.size(), 2u) << "no signal pipe";
    for (const auto& [fd, access] : own) {
      const std::string number = std::to_string(fd);
      const std::string link = scratch_ / (std::string(program) + "-link-" + number);
      fs::create_symlink("/dev/fd/" + number, link);
      const std::string by_pid = "/proc/$$/fd/" + number;
      for (const std::string& name : {"/proc/self/fd/" + number, "/dev/fd/" + number, link, by_pid}) {
        SCOPED_TRACE(std::string(program) + " -d " + name);
        std::vector<std::string> argv = arguments(name, program);
        if (name == by_pid) {
          // The shell's $$ is the program's process id once it is replaced by it.
          argv.insert(argv.begin(), {"/bin/sh", "-c", "exec \"$0\" \"$1\" \"$2\" -d \"/proc/$$/fd/" + number + "\""});
          argv.erase(argv.end() - 2, argv.end());
        }
        const auto run = testing_process::run_apart(argv);
        EXPECT_EQ(run.status, 1);
        EXPECT_NE(run.output.find("Could Not Save the PCX Picture /"), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(closing_screen_), std::string::npos);
        EXPECT_NE(run.error.find("' is one of the program's own descriptors"), std::string::npos) << run.error;
      }
    }
  }
}

// Bytes written into the signal pipe through its name, with no signal: the
// key wait drops them and sleeps on (it spun at full speed), and the run ends
// with its key as a complete run.
TEST_F(Descriptors, BytesInTheSignalPipeDoNotMakeTheKeyWaitSpin) {
  int input = -1;
  const pid_t pid = start_waiting("floatmix", input);
  int write_end = -1;
  for (const auto& [fd, access] : own_descriptors(pid)) {
    if (access == O_WRONLY) write_end = fd;
  }
  ASSERT_GE(write_end, 0) << "no signal pipe";
  const std::string name = "/proc/" + std::to_string(pid) + "/fd/" + std::to_string(write_end);
  const int pipe = ::open(name.c_str(), O_WRONLY | O_CLOEXEC);
  ASSERT_GE(pipe, 0);
  ASSERT_EQ(::write(pipe, "xxxx", 4), 4);
  ::close(pipe);
  std::this_thread::sleep_for(50ms);
  EXPECT_LE(running_samples(pid, 10), 2) << "the key wait spins";
  ASSERT_EQ(::write(input, "k", 1), 1);
  ::close(input);
  EXPECT_EQ(finish(pid), 0);
  EXPECT_EQ(testing_pcx::read_file(scratch_ / "result.pcx"), expected_);
}

}  // namespace
