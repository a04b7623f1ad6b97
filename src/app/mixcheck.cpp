/*
 * Runs mixcheck, which takes only the character-set answer from the environment settings.
 */
#include "mixcheck/mixcheck.hpp"

#include "app/environment.hpp"

int main(int argc, char** argv) {
  return convolver::run_mixcheck(convolver::Arguments(argv, static_cast<std::size_t>(argc)),
                                 convolver::settings_from_environment().utf8);
}
