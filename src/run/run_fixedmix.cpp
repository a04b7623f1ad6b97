/*
 * Provides the code of run_convolver<FixedMix>, which run.hpp declares extern.
 */
#include "run/run_sequence.hpp"

namespace convolver {

template int run_convolver<FixedMix>(Machine&, Arguments);

}  // namespace convolver
