/*
 * Runs the FixedMix variant on a machine built from the environment settings, which outlives the
 * run.
 */
#include "app/environment.hpp"
#include "run/run.hpp"

int main(int argc, char** argv) {
  convolver::Machine machine(convolver::settings_from_environment());
  return convolver::run_convolver<convolver::FixedMix>(machine,
                                                       convolver::Arguments(argv, static_cast<std::size_t>(argc)));
}
