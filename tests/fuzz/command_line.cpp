// Fuzzes the command-line handling of both programs' run_convolver, from the
// argument vector up to the screen set-up. The input is the argument vector
// with its arguments separated by NUL bytes. The display backend is set to one
// that does not exist, so set-video-mode fails and the run ends there with its
// message, as it would for a user who asked for a display we cannot start.
//
// The runs happen in a private directory holding a few fixtures (kernel
// files, a picture, a directory, a FIFO, an empty file); arguments with a '/'
// are refused, so no run reaches outside it. Each run must print exactly one of
// the messages its arguments call for, end with status 1 (a run that the
// fuzzer's own alarm cuts short, with 142), leave no descriptor
// open and give back the SIGINT and SIGTERM handlers it found. What it writes
// on standard error (the hints on slips) must be lines naming the program.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "dos/machine.hpp"
#include "fuzz/fuzz_support.hpp"
#include "run/run.hpp"

// Where the sanitizers write their reports, when they are linked in.
extern "C" __attribute__((weak)) void __sanitizer_set_report_fd(void* fd);

namespace {

using convolver::fuzz::check;

constexpr std::size_t max_arguments = 12;
const char* const no_such_display = "fuzz-no-such-display";

struct Capture {
  int output = -1;  // standard output of the runs: an in-memory file
  int errors = -1;  // and their standard error
  int real_errors = -1;
  std::string usage[2];
};

Capture& capture() {
  static Capture state;
  return state;
}

std::string take(int fd) {
  std::string text;
  const off_t length = ::lseek(fd, 0, SEEK_END);
  text.resize(static_cast<std::size_t>(length));
  check(::pread(fd, text.data(), text.size(), 0) == length, "read the captured output");
  check(::ftruncate(fd, 0) == 0 && ::lseek(fd, 0, SEEK_SET) == 0, "reset the captured output");
  return text;
}

std::string take_output() { return take(capture().output); }

// Lines that begin with the program's name. (A name with a line end in it
// reaches a file or pipe as it is, so a line may hold more than one line end.)
bool are_hints(const std::string& errors, const std::string& program) {
  return errors.empty() || (errors.compare(0, program.size() + 2, program + ": ") == 0 && errors.back() == '\n');
}

int lowest_free_fd() {
  const int fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ::close(fd);
  return fd;
}

void write_file(const char* name, const std::string& content) {
  const convolver::UniqueFd fd(::open(name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  check(fd.valid() && ::write(fd.get(), content.data(), content.size()) == static_cast<ssize_t>(content.size()),
        "write a fixture");
}

// Opens as the run's file test does: it must exist and not be a directory.
bool opens(const std::string& name) {
  struct stat status {};
  return ::stat(name.c_str(), &status) == 0 && !S_ISDIR(status.st_mode);
}

std::string upper(std::string text) {
  for (char& c : text) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return text;
}

template <class Variant>
int run(std::vector<std::string> arguments) {
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  argv.push_back(nullptr);
  // A display that cannot start: the runs stop at the mode set.
  convolver::Machine machine(convolver::settings_asking_for(no_such_display));
  return convolver::run_convolver<Variant>(machine, convolver::Arguments(argv.data(), argv.size() - 1));
}

bool same_handler(const struct sigaction& a, const struct sigaction& b) { return a.sa_handler == b.sa_handler; }

template <class Variant>
void check_run(const std::vector<std::string>& arguments, const std::string& program, const std::string& usage,
               const char* picture_tail) {
  struct sigaction int_before {
  }, term_before{}, int_after{}, term_after{};
  ::sigaction(SIGINT, nullptr, &int_before);
  ::sigaction(SIGTERM, nullptr, &term_before);

  const int free_fd_before = lowest_free_fd();
  // The run's standard error is captured; the fuzzer's and the sanitizers' reports are not.
  ::dup2(capture().errors, STDERR_FILENO);
  const int status = run<Variant>(arguments);
  ::dup2(capture().real_errors, STDERR_FILENO);
  const std::string output = take_output();
  const std::string errors = take(capture().errors);

  // libFuzzer's timeout timer is SIGALRM, which a run answers as a user's
  // alarm: it ends the run with 128 + 14 wherever the run was. Such a run is
  // held only to what it gives back.
  if (status != 128 + SIGALRM) {
    std::string expected;
    if (arguments.size() < 3) {
      expected = usage;
    } else if (!opens(arguments[1])) {
      expected = "Could Not Locate Kernal Datafile " + upper(arguments[1]) + "\n";
    } else if (!opens(arguments[2])) {
      expected = "Could Not Locate File " + upper(arguments[2]) + picture_tail;
    } else {
      expected = "Could Not Set Medium Resolution 256 Color Video Mode\n";
    }
    check(status == 1, "exit status is not 1");
    check(output == expected, "the run printed something else than its message");
    check(are_hints(errors, program), "standard error holds something else than hints");
    // The usage screen comes alone, but for `--help`'s pointer to the manual page.
    const std::string help_pointer = program + ": the manual page tells the rest: man " + program + "\n";
    const bool asks_for_help = arguments.size() == 2 && arguments[1] == "--help";
    check(arguments.size() >= 3 || errors == (asks_for_help ? help_pointer : ""), "the usage screen came with hints");
  }
  check(lowest_free_fd() == free_fd_before, "the run left a descriptor open");
  ::sigaction(SIGINT, nullptr, &int_after);
  ::sigaction(SIGTERM, nullptr, &term_after);
  check(same_handler(int_before, int_after) && same_handler(term_before, term_after),
        "the run did not give back the signal handlers");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  check(::chdir(convolver::fuzz::private_directory("fuzz-command-line").c_str()) == 0, "enter the run directory");
  write_file("kernel.txt", "0 0 0\n0 1 0\n0 0 0\n");
  write_file("k", "1 2 3 4 5 6 7 8 9");
  write_file("float.txt", "0.1 -2.5e-1 .5 5. 1e39 x");
  write_file("empty", "");
  write_file("p.pcx", std::string(128, '\0'));
  check(::mkdir("dir", 0755) == 0 && ::mkfifo("fifo", 0644) == 0, "make the directory and FIFO fixtures");

  Capture& state = capture();
  state.output = ::memfd_create("fuzz-stdout", MFD_CLOEXEC);
  check(state.output >= 0 && ::dup2(state.output, STDOUT_FILENO) == STDOUT_FILENO, "capture standard output");
  state.errors = ::memfd_create("fuzz-stderr", MFD_CLOEXEC);
  state.real_errors = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 10);
  check(state.errors >= 0 && state.real_errors >= 0, "capture standard error");
  if (__sanitizer_set_report_fd != nullptr) {
    __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(state.real_errors)));
  }
  const int null_input = ::open("/dev/null", O_RDONLY);
  check(null_input >= 0 && ::dup2(null_input, STDIN_FILENO) == STDIN_FILENO, "standard input from /dev/null");
  ::close(null_input);

  run<convolver::FloatMix>({"floatmix"});
  state.usage[0] = take_output();
  run<convolver::FixedMix>({"fixedmix"});
  state.usage[1] = take_output();
  check(!state.usage[0].empty() && state.usage[0] != state.usage[1], "the usage screens");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  std::vector<std::string> arguments{"convolver"};
  std::string current;
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == '/') return -1;
    if (data[i] == '\0') {
      arguments.push_back(current);
      current.clear();
    } else {
      current.push_back(static_cast<char>(data[i]));
    }
  }
  if (size > 0) arguments.push_back(current);
  if (arguments.size() > max_arguments) return -1;

  check_run<convolver::FloatMix>(arguments, "floatmix", capture().usage[0], " For Processing\n");
  check_run<convolver::FixedMix>(arguments, "fixedmix", capture().usage[1], " for Processing\n");
  return 0;
}
