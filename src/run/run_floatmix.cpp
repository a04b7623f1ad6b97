/*
 * Provides the code of run_convolver<FloatMix>, which run.hpp declares extern.
 */
#include "run/run_sequence.hpp"

namespace convolver {

template int run_convolver<FloatMix>(Machine&, Arguments);

}  // namespace convolver
