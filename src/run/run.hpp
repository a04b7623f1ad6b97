#pragma once
// The whole run of one program, from the argument vector to the exit status.

#include "run/options.hpp"

namespace convolver {

struct Machine;
struct FloatMix;
struct FixedMix;

// Exit status: 0 after a complete run, 1 after the usage screen, a fatal
// failure, a reported failure or running out of memory, 128 + signal after
// SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1 or SIGUSR2.
// The run uses `machine`, made for it alone.
template <class Variant>
int run_convolver(Machine& machine, Arguments args);

extern template int run_convolver<FloatMix>(Machine&, Arguments);
extern template int run_convolver<FixedMix>(Machine&, Arguments);

}  // namespace convolver
