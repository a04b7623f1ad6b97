#pragma once
// The output of the pass: one colour index per pixel of a 320 x 200
// picture, held column by column (pixel (x, y) at x * 200 + y). The
// one-pixel frame is never written and keeps its 0.

#include <array>
#include <cstddef>
#include <cstdint>

#include "picture/screen.hpp"

namespace convolver {

struct ResultImage {
  std::array<std::uint8_t, screen_pixels> columns{};

  std::uint8_t& at(int x, int y) { return columns[index(x, y)]; }
  std::uint8_t at(int x, int y) const { return columns[index(x, y)]; }

  static constexpr std::size_t index(int x, int y) {
    return static_cast<std::size_t>(x) * screen_height + static_cast<std::size_t>(y);
  }
};

}  // namespace convolver
