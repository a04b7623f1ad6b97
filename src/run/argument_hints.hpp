#pragma once
// The command line's slips, which the programs accept silently as the
// originals did, each turned into one hint for standard error: options the
// programs do not know, options in the wrong place, a scale that is not a
// whole number, arguments they never look at. Standard output never changes.

#include <string>
#include <vector>

#include "run/options.hpp"

namespace convolver {

// The command line's hints, in the order of the arguments.
std::vector<std::string> argument_hints(Arguments args);

}  // namespace convolver
