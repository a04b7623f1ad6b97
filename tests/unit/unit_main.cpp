// The unit tests' main. They run in one process when run by hand, so a test
// that leaves a signal recorded changes every test after it (a save refuses
// to write once an interrupt is pending): a listener fails any test that
// starts with a signal pending, naming the signal.

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <string>

#include "sys/interrupt.hpp"

namespace {

class PendingSignalListener : public ::testing::EmptyTestEventListener {
  void OnTestStart(const ::testing::TestInfo&) override {
    if (const int recorded = convolver::pending_interrupt(); recorded != 0) {
      ADD_FAILURE() << "the test starts with " << name(recorded) << " recorded by the interrupt handling";
    }
    sigset_t pending;
    sigemptyset(&pending);
    if (::sigpending(&pending) != 0) return;
    for (int signal = 1; signal < NSIG; ++signal) {
      if (sigismember(&pending, signal) == 1) ADD_FAILURE() << "the test starts with " << name(signal) << " pending";
    }
  }

  static std::string name(int signal) { return "SIG" + std::string(sigabbrev_np(signal)); }
};

}  // namespace

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  // Appended, the listener is deleted by GoogleTest at the end.
  ::testing::UnitTest::GetInstance()->listeners().Append(new PendingSignalListener);
  return RUN_ALL_TESTS();
}
