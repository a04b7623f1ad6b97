/*
 * Compiles the run_convolver template for FixedMix in this translation unit.
 */
#include "driver/run_impl.hpp"

namespace convolver {

template int run_convolver<FixedMix>(Arguments);

}  // namespace convolver
