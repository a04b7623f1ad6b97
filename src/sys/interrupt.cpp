#include "sys/interrupt.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>

namespace convolver {
namespace {

volatile std::sig_atomic_t received_signal = 0;
// The self-pipe: the handler writes one byte so that a poll wakes up.
int wake_read = -1;
int wake_write = -1;
struct sigaction previous_int {};
struct sigaction previous_term {};

void record_signal(int signal) {
  if (received_signal == 0) received_signal = signal;
  if (wake_write >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_write, &byte, 1);
  }
}

}  // namespace

InterruptGuard::InterruptGuard() {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) == 0) {
    wake_read = ends[0];
    wake_write = ends[1];
  }
  received_signal = 0;
  struct sigaction action {};
  action.sa_handler = record_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocking read returns EINTR
  ::sigaction(SIGINT, &action, &previous_int);
  ::sigaction(SIGTERM, &action, &previous_term);
}

InterruptGuard::~InterruptGuard() {
  ::sigaction(SIGINT, &previous_int, nullptr);
  ::sigaction(SIGTERM, &previous_term, nullptr);
  if (wake_read >= 0) ::close(wake_read);
  if (wake_write >= 0) ::close(wake_write);
  wake_read = wake_write = -1;
}

int pending_interrupt() { return received_signal; }

int interrupt_fd() { return wake_read; }

}  // namespace convolver
