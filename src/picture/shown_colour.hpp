#pragma once
// How a colour-table entry looks on screen: the display's digital-to-analogue
// converter takes six bits per component, and a VGA monitor's full range maps
// to 8 bits as v << 2 | v >> 4 (0 stays 0, 63 becomes 255).

#include <cstdint>

#include "picture/screen.hpp"

namespace convolver {

constexpr std::uint8_t shown_component(std::uint8_t value) {
  const auto six_bits = static_cast<std::uint8_t>(value & 0x3F);
  return static_cast<std::uint8_t>(six_bits << 2 | six_bits >> 4);
}

// The colour of `index` as 0xRRGGBB.
constexpr std::uint32_t shown_rgb(const Palette& colours, std::uint8_t index) {
  const Rgb& entry = colours[index];
  return std::uint32_t{shown_component(entry.red)} << 16 | std::uint32_t{shown_component(entry.green)} << 8 |
         shown_component(entry.blue);
}

}  // namespace convolver
