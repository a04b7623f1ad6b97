// The web page's interrupts: no signal ever reaches a page, so a run is never
// interrupted and its waits have nothing to watch besides their input.

#include "sys/interrupt.hpp"

namespace convolver {

InterruptGuard::InterruptGuard() = default;
InterruptGuard::~InterruptGuard() = default;

int pending_interrupt() { return 0; }

int interrupt_fd() { return -1; }

void drain_interrupt_fd() {}

}  // namespace convolver
