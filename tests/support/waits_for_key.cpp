// Tells a shell test whether a run started under a shell waits for its key:
// exit status 0 when the shell has at least one process below it and each of
// them is idle (the program asleep in poll or in a read of its standard
// input, its display module asleep receiving its next request), 1 otherwise.
// A run that is still loading, computing or drawing is running or sleeps in
// another call, and a program waiting for its module's answer polls while the
// module draws.
//
//   waits_for_key SHELL_PID

#include <sys/types.h>

#include <charconv>
#include <cstdio>
#include <fstream>
#include <string>
#include <string_view>
#include <vector>

#include "support/process.hpp"

namespace {

// Every process below `pid`, children before their own children.
std::vector<pid_t> processes_below(pid_t pid) {
  std::vector<pid_t> found;
  std::vector<pid_t> parents{pid};
  while (!parents.empty()) {
    const pid_t parent = parents.back();
    parents.pop_back();
    const std::string id = std::to_string(parent);
    std::ifstream children("/proc/" + id + "/task/" + id + "/children");
    for (pid_t child = 0; children >> child;) {
      found.push_back(child);
      parents.push_back(child);
    }
  }
  return found;
}

}  // namespace

int main(int argc, char** argv) {
  pid_t shell = 0;
  const std::string_view text = argc == 2 ? argv[1] : "";
  if (std::from_chars(text.data(), text.data() + text.size(), shell).ec != std::errc{} || shell <= 0) {
    std::fprintf(stderr, "usage: waits_for_key SHELL_PID\n");
    return 2;
  }
  const std::vector<pid_t> run = processes_below(shell);
  if (run.empty()) return 1;
  for (const pid_t process : run) {
    const testing_process::Sleep sleep = testing_process::sleep_of(process);
    if (!sleep.polls && !sleep.reads_input && !sleep.receives) return 1;
  }
  return 0;
}
