#pragma once

#include <array>

namespace convolver {

// The nine weights, K[r][c]: row r is the vertical offset in the
// neighbourhood from its top line, column c the horizontal offset from its
// left edge. All 0 until the kernel file fills them.
template <class Weight>
using KernelMatrix = std::array<std::array<Weight, 3>, 3>;

}  // namespace convolver
