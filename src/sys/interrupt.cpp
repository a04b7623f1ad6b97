#include "sys/interrupt.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <csignal>
#include <iterator>

namespace convolver {
namespace {

volatile std::sig_atomic_t received_signal = 0;
// The self-pipe: the handler writes one byte so that a poll wakes up.
int wake_read = -1;
int wake_write = -1;
// The signals that would end the process: each is recorded instead, so that
// the run ends through its own restores with status 128 + signal. SIGINT and
// SIGTERM are always ours; the others stay ignored when they were ignored at
// the start (nohup ignores SIGHUP, a script's background job SIGQUIT), so that
// a run keeps going where the user asked for that.
constexpr int handled_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2};
constexpr std::size_t always_handled = 2;
struct sigaction previous[std::size(handled_signals)] = {};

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
  // The ones always ours are set in the call that returns their previous
  // action; the others are looked at first, so that an ignored one never
  // reaches the handler.
  for (std::size_t i = 0; i < always_handled; ++i) ::sigaction(handled_signals[i], &action, &previous[i]);
  for (std::size_t i = always_handled; i < std::size(handled_signals); ++i) {
    if (::sigaction(handled_signals[i], nullptr, &previous[i]) == 0 && previous[i].sa_handler != SIG_IGN) {
      ::sigaction(handled_signals[i], &action, nullptr);
    }
  }
}

InterruptGuard::~InterruptGuard() {
  for (std::size_t i = 0; i < std::size(handled_signals); ++i) ::sigaction(handled_signals[i], &previous[i], nullptr);
  if (wake_read >= 0) ::close(wake_read);
  if (wake_write >= 0) ::close(wake_write);
  wake_read = wake_write = -1;
  // The signal belonged to this guard's run: what comes after it starts clean.
  received_signal = 0;
}

int pending_interrupt() { return received_signal; }

int interrupt_fd() { return wake_read; }

void drain_interrupt_fd() {
  char bytes[256];
  // The pipe is non-blocking: the reads end once it is empty.
  while (wake_read >= 0 && ::read(wake_read, bytes, sizeof bytes) > 0) {
  }
}

}  // namespace convolver
