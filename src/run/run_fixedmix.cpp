#include "run/run_sequence.hpp"

namespace convolver {

template int run_convolver<FixedMix>(Arguments);

}  // namespace convolver
