/*
 * Runs child programs in a chosen directory and environment, feeds them input, gathers their
 * output and turns their end into one status number. Pipe runs go through spawn, a writer thread,
 * reading to end of file and then collect, an order that keeps parent and child from blocking each
 * other on full pipes. Terminal runs use a pseudo-terminal with a deadline instead. Interactive
 * keeps its child alive between calls, so a test can wait for it to sleep, send bytes or signals,
 * and finish it last.
 */
#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

namespace testing_process {
namespace {

// In the child: goes to `directory` and executes `argv` with `environment`.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const std::string& directory,
                             const Environment& environment) {
  // _exit skips the exit handlers and buffered output copied from the parent by fork.
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  ::umask(022);
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : environment) env_strings.push_back(name + "=" + value);
  // Pointers are taken only once env_strings is complete: growing the vector would move its
  // strings and leave earlier pointers dangling.
  std::vector<char*> env, args;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> arg_copy = argv;
  for (auto& s : arg_copy) args.push_back(s.data());
  // args[0] is also the path to execute, and execve does not search PATH for it.
  args.push_back(nullptr);
  ::execve(args[0], args.data(), env.data());
  ::_exit(127);
}

// Returns -1 if a pipe or the fork fails. On success the caller owns the returned descriptors;
// without `error`, the child's standard error shares the output pipe.
pid_t spawn(const std::vector<std::string>& argv, const std::string& directory, const Environment& environment,
            int& input, int& output, int* error = nullptr) {
  int in_pipe[2], out_pipe[2], error_pipe[2] = {-1, -1};
  // Close-on-exec removes the original pipe ends from the child, while the dup2 copies stay open.
  // Otherwise the child would hold the write end of its own input and never see end of file.
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  if (error != nullptr && ::pipe2(error_pipe, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(error != nullptr ? error_pipe[1] : out_pipe[1], 2);
    exec_child(argv, directory, environment);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  // The parent has dropped its copies of the child's ends by now; holding the output's write end
  // would keep read_all from ever finishing.
  input = in_pipe[1];
  output = out_pipe[0];
  if (error != nullptr) {
    ::close(error_pipe[1]);
    *error = error_pipe[0];
  }
  return pid;
}

// Blocks until the child ends, so the output must be drained first: a child stuck on a full pipe
// would never exit.
void collect(pid_t pid, Result& result) {
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.peak_resident_kb = usage.ru_maxrss;
  // As in a shell, exit code 3 gives 3 and death by signal 9 gives 137.
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
}

}  // namespace

Environment default_environment() {
  Environment environment{{"PATH", "/usr/bin:/bin"}, {"CONVOLVER_DISPLAY", "none"}, {"LANG", "C.UTF-8"}};
  // A sanitized build's runs report where the test run asks them to.
  for (const char* name : {"ASAN_OPTIONS", "LSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    if (const char* value = std::getenv(name)) environment[name] = value;
  }
  return environment;
}

// Writes all of `input` to the child's standard input, then closes it (end of file).
std::thread feed(int to_child, const std::string& input) {
  // The string is captured by reference and must outlive the thread; callers join before
  // returning.
  return std::thread([to_child, &input] {
    std::size_t done = 0;
    while (done < input.size()) {
      // A pipe may accept only part of the bytes, so the rest is offered again.
      const ssize_t n = ::write(to_child, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(to_child);
  });
}

Result run(const std::vector<std::string>& argv, const std::string& input, const std::string& directory,
           const Environment& environment) {
  int to_child = -1, from_child = -1;
  const pid_t pid = spawn(argv, directory, environment, to_child, from_child);
  // Writing on a second thread lets a child that prints before it has read everything carry on;
  // doing both in turn could leave each side waiting for the other.
  std::thread writer = feed(to_child, input);
  Result result;
  result.output = read_all(from_child);
  writer.join();
  ::close(from_child);
  collect(pid, result);
  return result;
}

Result run_apart(const std::vector<std::string>& argv, const std::string& input, const std::string& directory,
                 const Environment& environment) {
  int to_child = -1, from_child = -1, errors_from_child = -1;
  const pid_t pid = spawn(argv, directory, environment, to_child, from_child, &errors_from_child);
  std::thread writer = feed(to_child, input);
  Result result;
  // Both outputs are drained at once, since a child blocked on a full error pipe would never close
  // its standard output. The threads fill different strings, and the join makes the error text
  // ready to return.
  std::thread error_reader([&] { result.error = read_all(errors_from_child); });
  result.output = read_all(from_child);
  error_reader.join();
  writer.join();
  ::close(from_child);
  ::close(errors_from_child);
  collect(pid, result);
  return result;
}

std::string read_all(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

// Runs in the child. setsid comes first because only a session leader can take a controlling
// terminal.
void take_terminal(int terminal, int master) {
  ::setsid();
  ::ioctl(terminal, TIOCSCTTY, 0);
  for (int fd = 0; fd < 3; ++fd) ::dup2(terminal, fd);
  ::close(master);
  ::close(terminal);
}

Result run_on_terminal(const std::vector<std::string>& argv, const std::string& input, const std::string& directory,
                       const Environment& environment) {
  Result result;
  int master = -1, terminal = -1;
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 160;
  if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0) return result;
  // Noted before the fork, so that no change by the child is in it.
  termios before{};
  ::tcgetattr(terminal, &before);
  const pid_t pid = ::fork();
  if (pid == 0) {
    take_terminal(terminal, master);
    exec_child(argv, directory, environment);
  }
  [[maybe_unused]] const ssize_t typed = ::write(master, input.data(), input.size());
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  // True only when bytes were added; timeout, end of file and errors all give false.
  const auto read_some = [&](int timeout_ms) {
    pollfd watched{master, POLLIN, 0};
    if (::poll(&watched, 1, timeout_ms) <= 0) return false;
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got <= 0) return false;
    result.output.append(buffer, static_cast<std::size_t>(got));
    return true;
  };
  int status = 0;
  // Output is read between the checks, because a child blocked on a full terminal would never end.
  // The 10 ms wait also paces the loop, and a child killed at the deadline is reaped here with
  // status 137.
  while (::waitpid(pid, &status, WNOHANG) != pid) {
    read_some(10);
    if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
  }
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : WIFSIGNALED(status) ? 128 + WTERMSIG(status) : -1;
  // Our own terminal end is still open, so the modes can be read after the child's end.
  termios after{};
  ::tcgetattr(terminal, &after);
  result.terminal_modes_kept = before.c_iflag == after.c_iflag && before.c_oflag == after.c_oflag &&
                               before.c_lflag == after.c_lflag && before.c_cc[VMIN] == after.c_cc[VMIN] &&
                               before.c_cc[VTIME] == after.c_cc[VTIME];
  // With our own end closed, the master reads end of file (EIO) only after
  // everything the child wrote.
  ::close(terminal);
  // The 10 seconds apply to each read, and bound the wait if a leftover process silently holds the
  // terminal.
  while (read_some(10000)) {
  }
  ::close(master);
  return result;
}

Interactive::Interactive(const std::vector<std::string>& argv, const std::string& directory,
                         const Environment& environment) {
  ::signal(SIGPIPE, SIG_IGN);
  // With SIGPIPE ignored, a later send to an ended child gets an error instead of killing the
  // tests. This holds for the whole process, and the child inherits it through exec.
  pid_ = spawn(argv, directory, environment, input_, output_);
  ::fcntl(output_, F_SETFL, O_NONBLOCK);
}

// Linux shows the call a process is blocked in as a number followed by hexadecimal arguments. On
// x86-64, a line starting "0 0x0" is a read on descriptor 0, so reads_input is true.
Sleep sleep_of(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
  long number = -1;
  if (!(in >> number)) return {.ended = true};
  std::string first_argument;
  in >> first_argument;
#ifdef SYS_poll
  const bool poll = number == SYS_poll;
#else
  // arm64 and other newer architectures have only ppoll.
  const bool poll = false;
#endif
#ifdef SYS_recvfrom
  const bool receives = number == SYS_recvfrom || number == SYS_recvmsg;
#else
  // i386 may receive through socketcall alone.
  const bool receives = number == SYS_recvmsg;
#endif
  return {.polls = poll || number == SYS_ppoll,
          .reads_input = number == SYS_read && first_argument == "0x0",
          .receives = receives};
}

Interactive::~Interactive() {
  // After finish, pid_ is -1, which kill would take as every process it may signal, so this test
  // must stay.
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

bool Interactive::wait_until_waiting_for_key() {
  // Up to 2000 tries 5 ms apart, about ten seconds, before giving up.
  for (int attempt = 0; attempt < 2000; ++attempt) {
    // The run reads only its kernel file besides the key; a read on fd 0 is the key.
    const Sleep sleep = sleep_of(pid_);
    if (sleep.polls || sleep.reads_input) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

void Interactive::send(const std::string& bytes) {
  [[maybe_unused]] const ssize_t n = ::write(input_, bytes.data(), bytes.size());
}

void Interactive::signal(int number) { ::kill(pid_, number); }

Result Interactive::finish() {
  if (input_ >= 0) ::close(input_);
  // Keeps the destructor from closing a number that may have been reused since.
  input_ = -1;
  ::fcntl(output_, F_SETFL, 0);
  Result result;
  // Blocking mode is back on by now; otherwise read_all would stop at the first moment without
  // output.
  result.output = read_all(output_);
  collect(pid_, result);
  pid_ = -1;
  return result;
}

}  // namespace testing_process
