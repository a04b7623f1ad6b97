#include "support/process.hpp"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

namespace testing_process {
namespace {

constexpr int syscall_read = 0;
constexpr int syscall_poll = 7;
constexpr int syscall_ppoll = 271;

// In the child: goes to `directory` and executes `argv` with `environment`.
[[noreturn]] void exec_child(const std::vector<std::string>& argv, const std::string& directory,
                             const Environment& environment) {
  if (::chdir(directory.c_str()) != 0) ::_exit(126);
  ::umask(022);
  std::vector<std::string> env_strings;
  for (const auto& [name, value] : environment) env_strings.push_back(name + "=" + value);
  std::vector<char*> env, args;
  for (auto& s : env_strings) env.push_back(s.data());
  env.push_back(nullptr);
  std::vector<std::string> arg_copy = argv;
  for (auto& s : arg_copy) args.push_back(s.data());
  args.push_back(nullptr);
  ::execve(args[0], args.data(), env.data());
  ::_exit(127);
}

pid_t spawn(const std::vector<std::string>& argv, const std::string& directory, const Environment& environment,
            int& input, int& output) {
  int in_pipe[2], out_pipe[2];
  if (::pipe2(in_pipe, O_CLOEXEC) != 0 || ::pipe2(out_pipe, O_CLOEXEC) != 0) return -1;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::dup2(in_pipe[0], 0);
    ::dup2(out_pipe[1], 1);
    ::dup2(out_pipe[1], 2);
    exec_child(argv, directory, environment);
  }
  ::close(in_pipe[0]);
  ::close(out_pipe[1]);
  input = in_pipe[1];
  output = out_pipe[0];
  return pid;
}

std::string drain(int fd) {
  std::string text;
  char buffer[4096];
  ssize_t got;
  while ((got = ::read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<std::size_t>(got));
  return text;
}

void collect(pid_t pid, Result& result) {
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  result.peak_resident_kb = usage.ru_maxrss;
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

Result run(const std::vector<std::string>& argv, const std::string& input, const std::string& directory,
           const Environment& environment) {
  int to_child = -1, from_child = -1;
  const pid_t pid = spawn(argv, directory, environment, to_child, from_child);
  // The input is small; write it all, then end of file.
  std::thread writer([&] {
    std::size_t done = 0;
    while (done < input.size()) {
      const ssize_t n = ::write(to_child, input.data() + done, input.size() - done);
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(to_child);
  });
  Result result;
  result.output = drain(from_child);
  writer.join();
  ::close(from_child);
  collect(pid, result);
  return result;
}

Result run_on_terminal(const std::vector<std::string>& argv, const std::string& input, const std::string& directory,
                       const Environment& environment) {
  Result result;
  int master = -1, terminal = -1;
  winsize size{};
  size.ws_row = 50;
  size.ws_col = 160;
  if (::openpty(&master, &terminal, nullptr, nullptr, &size) != 0) return result;
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setsid();
    ::ioctl(terminal, TIOCSCTTY, 0);
    for (int fd = 0; fd < 3; ++fd) ::dup2(terminal, fd);
    ::close(master);
    ::close(terminal);
    exec_child(argv, directory, environment);
  }
  ::close(terminal);
  [[maybe_unused]] const ssize_t typed = ::write(master, input.data(), input.size());
  // The master reads end of file (EIO) once the last holder of the terminal closed it.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  char buffer[4096];
  for (;;) {
    pollfd watched{master, POLLIN, 0};
    if (::poll(&watched, 1, 100) == 0) {
      if (std::chrono::steady_clock::now() > deadline) ::kill(pid, SIGKILL);
      continue;
    }
    const ssize_t got = ::read(master, buffer, sizeof buffer);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0) break;
    result.output.append(buffer, static_cast<std::size_t>(got));
  }
  ::close(master);
  collect(pid, result);
  return result;
}

Interactive::Interactive(const std::vector<std::string>& argv, const std::string& directory,
                         const Environment& environment) {
  ::signal(SIGPIPE, SIG_IGN);
  pid_ = spawn(argv, directory, environment, input_, output_);
  ::fcntl(output_, F_SETFL, O_NONBLOCK);
}

Interactive::~Interactive() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (input_ >= 0) ::close(input_);
  if (output_ >= 0) ::close(output_);
}

bool Interactive::wait_until_waiting_for_key() {
  const std::string path = "/proc/" + std::to_string(pid_) + "/syscall";
  for (int attempt = 0; attempt < 2000; ++attempt) {
    std::ifstream in(path);
    int number = -1;
    if (in >> number && (number == syscall_poll || number == syscall_ppoll || number == syscall_read)) {
      // The run reads only its kernel file besides the key; a read on fd 0 is the key.
      std::string fd_text;
      in >> fd_text;
      if (number != syscall_read || fd_text == "0x0") return true;
    }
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
  input_ = -1;
  ::fcntl(output_, F_SETFL, 0);
  Result result;
  result.output = drain(output_);
  collect(pid_, result);
  pid_ = -1;
  return result;
}

}  // namespace testing_process
