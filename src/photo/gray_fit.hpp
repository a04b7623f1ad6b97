#pragma once
// A picture of any size turned into the programs' kind of picture, as topcx
// does it: each pixel to its gray level first (netpbm's luminance, then the
// level scaled to 0..255), then the gray picture scaled, keeping its aspect
// ratio with square pixels, to the smallest size that covers 320 x 200, and
// its middle 320 x 200 kept (one pixel more cut at the right or the bottom
// when the excess is odd).
//
// The scaling mixes pixels by area: each kept pixel is the mean of the source
// pixels under it, weighted by how much of it each covers, in integers and
// rounded once, so the same picture gives the same levels everywhere. A side
// that needs no scaling keeps its pixels as they are.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "picture/screen.hpp"

namespace convolver {

// The fitted picture: one gray level per pixel, row by row.
using GrayLevels = std::array<std::uint8_t, screen_pixels>;

// The sides a picture may have: more would not fit the integer arithmetic.
inline constexpr std::uint32_t max_fit_side = 1u << 24;

// How samples are laid out: `channels` per pixel (1 gray, 2 gray and alpha,
// 3 red green blue, 4 with alpha; alpha is not looked at), each from 0 to
// `maxval` (1..65535).
struct SampleFormat {
  unsigned channels = 1;
  unsigned maxval = 255;
};

// One row of samples (width x channels of them) as gray levels 0..255 in
// `levels` (width of them): a gray sample as it is, red, green and blue by
// ppmtopgm's luminance (maxval up to 255: (77 r + 150 g + 29 b + 128) / 256;
// above: 0.2989 r + 0.5866 g + 0.1145 b, rounded), then pamdepth's
// (v x 255 + maxval / 2) / maxval.
void gray_row(std::span<const std::uint16_t> samples, SampleFormat format, std::span<std::uint8_t> levels);

// The fitting of one picture: rows of gray levels go in from the top, the
// 320 x 200 levels come out.
class GrayFit {
 public:
  // Both sides from 1 to max_fit_side.
  GrayFit(std::uint32_t width, std::uint32_t height);

  // The next row from the top, `width` levels.
  void add_row(std::span<const std::uint8_t> levels);

  // Once every row is in.
  GrayLevels levels() const;

 private:
  struct Tap {
    std::uint32_t source;
    std::uint64_t weight;
  };

  std::uint32_t width_;
  std::uint32_t height_;
  std::uint64_t scaled_height_;
  std::uint64_t top_;
  std::uint32_t row_ = 0;
  // For each kept column, where its taps start in taps_ (one more at the end).
  std::array<std::size_t, screen_width + 1> column_taps_{};
  std::vector<Tap> taps_;
  std::vector<std::uint64_t> sums_;
  std::array<std::uint64_t, screen_width> row_sums_{};
};

}  // namespace convolver
