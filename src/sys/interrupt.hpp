#pragma once
// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1 and SIGUSR2 while the
// display is in use: instead of killing the process, they are recorded so
// that the run can restore the terminal and the display, drop any
// half-written file and end with status 128 + signal.

namespace convolver {

class InterruptGuard {
 public:
  // Installs the handlers; the previous ones come back on destruction.
  InterruptGuard();
  ~InterruptGuard();
  InterruptGuard(const InterruptGuard&) = delete;
  InterruptGuard& operator=(const InterruptGuard&) = delete;
};

// The signal that arrived since the guard was installed, or 0.
int pending_interrupt();

// A descriptor that becomes readable when a signal arrives, for waits that
// poll; -1 when no guard is installed.
int interrupt_fd();

// Reads away whatever is in that descriptor without blocking. Only a wait
// that has seen no signal recorded calls it: the bytes were then written by
// someone else through the pipe's name, and would keep every poll returning.
void drain_interrupt_fd();

}  // namespace convolver
