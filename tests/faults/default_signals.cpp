// Runs a program with every signal at its default action and none blocked,
// whatever the test runner's shell inherited (a shell cannot undo a signal
// that was ignored when it started).
//   default_signals PROGRAM ARGS...

#include <signal.h>
#include <unistd.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fputs("usage: default_signals PROGRAM ARGS...\n", stderr);
    return 2;
  }
  for (int signal = 1; signal < NSIG; ++signal) ::signal(signal, SIG_DFL);
  sigset_t none;
  sigemptyset(&none);
  ::sigprocmask(SIG_SETMASK, &none, nullptr);
  ::execvp(argv[1], argv + 1);
  std::perror("default_signals: exec");
  return 127;
}
