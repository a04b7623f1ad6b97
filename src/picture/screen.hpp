#pragma once
// The 320 x 200, 256-colour display of mode 13h as plain data: one colour
// index per pixel, row by row, and the colour table that gives each index its
// colour. Fixed sizes make every 8-bit index and every in-range pixel valid by
// construction.

#include <array>
#include <cstddef>
#include <cstdint>

namespace convolver {

inline constexpr int screen_width = 320;
inline constexpr int screen_height = 200;
inline constexpr std::size_t screen_pixels = std::size_t{screen_width} * screen_height;

// One colour-table entry; each component uses the display's 6 bits (0..63).
struct Rgb {
  std::uint8_t red = 0;
  std::uint8_t green = 0;
  std::uint8_t blue = 0;
  friend bool operator==(const Rgb&, const Rgb&) = default;
};

using Palette = std::array<Rgb, 256>;

// One row of colour indices, as wide as the screen.
using PixelRow = std::array<std::uint8_t, screen_width>;

struct Screen {
  // Pixel (x, y) is at y * screen_width + x, as in the display memory.
  std::array<std::uint8_t, screen_pixels> pixels{};
  Palette colours{};
};

inline constexpr bool on_screen(int x, int y) { return x >= 0 && x < screen_width && y >= 0 && y < screen_height; }

inline constexpr std::size_t pixel_offset(int x, int y) {
  return static_cast<std::size_t>(y) * screen_width + static_cast<std::size_t>(x);
}

}  // namespace convolver
