#include "sys/interrupt.hpp"

#include <gtest/gtest.h>

#include <csignal>

namespace convolver {
namespace {

// A signal recorded in one run ends with that run's guard: the next run, or
// the next test in the same process, starts clean.
TEST(InterruptGuard, ASignalIsRecordedForItsGuardAlone) {
  {
    const InterruptGuard guard;
    ASSERT_EQ(::raise(SIGUSR1), 0);
    EXPECT_EQ(pending_interrupt(), SIGUSR1);
    EXPECT_GE(interrupt_fd(), 0);
  }
  EXPECT_EQ(pending_interrupt(), 0);
  EXPECT_EQ(interrupt_fd(), -1);
  const InterruptGuard next;
  EXPECT_EQ(pending_interrupt(), 0);
}

}  // namespace
}  // namespace convolver
