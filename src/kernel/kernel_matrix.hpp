#pragma once

#include <array>
#include <cstddef>

namespace convolver {

// The nine weights, K[r][c]: row r is the vertical offset in the
// neighbourhood from its top line, column c the horizontal offset from its
// left edge. All 0 until the kernel file fills them.
template <class Weight>
using KernelMatrix = std::array<std::array<Weight, 3>, 3>;

// Weight (r, c), 0 <= r, c < 3: the neighbourhood's offsets are ints.
template <class Weight>
constexpr Weight& weight_at(KernelMatrix<Weight>& kernel, int r, int c) {
  return kernel[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
}
template <class Weight>
constexpr const Weight& weight_at(const KernelMatrix<Weight>& kernel, int r, int c) {
  return kernel[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
}

}  // namespace convolver
