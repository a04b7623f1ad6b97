/*
 * Compiles the run_convolver template for FloatMix in this translation unit.
 */
#include "driver/run_impl.hpp"

namespace convolver {

template int run_convolver<FloatMix>(Arguments);

}  // namespace convolver
