/*
 * Runs the FloatMix variant through the call that takes no machine.
 */
#include "run/run.hpp"

int main(int argc, char** argv) {
  return convolver::run_convolver<convolver::FloatMix>(convolver::Arguments(argv, static_cast<std::size_t>(argc)));
}
