#pragma once
// Runs a built program as a child process with its own standard input,
// output and environment, as a user's shell would.

#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace testing_process {

struct Result {
  int status = -1;  // exit status, or 128 + signal when killed
  std::string output;
  std::string error;                // standard error, when read apart from the output
  long peak_resident_kb = 0;        // the child's largest resident set size
  bool terminal_modes_kept = true;  // run_on_terminal: the terminal's modes at the end are those of the start
};

using Environment = std::map<std::string, std::string>;

// The test environment: headless display, a UTF-8 locale, a fixed umask, and
// the sanitizer options of the test run, if any.
Environment default_environment();

// Reads `fd` until end of file (or an error: a non-blocking descriptor that is empty).
std::string read_all(int fd);

// Runs `argv` in `directory` with `input` on standard input (then end of file).
Result run(const std::vector<std::string>& argv, const std::string& input = "", const std::string& directory = ".",
           const Environment& environment = default_environment());

// The same with standard error read apart from standard output.
Result run_apart(const std::vector<std::string>& argv, const std::string& input = "",
                 const std::string& directory = ".", const Environment& environment = default_environment());

// What a process sleeps in, read from /proc/PID/syscall with this
// architecture's system call numbers: nothing once it has ended.
struct Sleep {
  bool ended = false;
  bool polls = false;        // poll or ppoll
  bool reads_input = false;  // read on descriptor 0
  bool receives = false;     // recvfrom or recvmsg: a display module waiting for its next request
};
Sleep sleep_of(pid_t pid);

// In a child just forked: makes `terminal` its controlling terminal and its
// standard input, output and error, and closes both ends' own descriptors.
void take_terminal(int terminal, int master);

// Runs `argv` in `directory` on a new pseudo-terminal of 160 x 50 cells (its
// controlling terminal, standard input, output and error), types `input` into
// it, and reads the terminal until the child and everything it started have
// closed it. A child still running after 60 s is killed.
Result run_on_terminal(const std::vector<std::string>& argv, const std::string& input, const std::string& directory,
                       const Environment& environment = default_environment());

// A child that keeps its standard input open until told otherwise.
class Interactive {
 public:
  Interactive(const std::vector<std::string>& argv, const std::string& directory,
              const Environment& environment = default_environment());
  ~Interactive();

  // Waits until the child blocks waiting for input (in poll or read).
  bool wait_until_waiting_for_key();
  void send(const std::string& bytes);
  void signal(int number);
  // Closes standard input and collects the output and status.
  Result finish();

 private:
  pid_t pid_ = -1;
  int input_ = -1;
  int output_ = -1;
  std::string collected_;
};

}  // namespace testing_process
