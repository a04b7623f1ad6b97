#include "photo/gray_fit.hpp"

#include <algorithm>
#include <cassert>

namespace convolver {
namespace {

std::uint8_t to_depth_255(std::uint32_t value, unsigned maxval) {
  if (maxval == 255) return static_cast<std::uint8_t>(value);
  return static_cast<std::uint8_t>((std::uint64_t{value} * 255 + maxval / 2) / maxval);
}

std::uint32_t luminance(std::uint32_t red, std::uint32_t green, std::uint32_t blue, unsigned maxval) {
  if (maxval <= 255) return (77 * red + 150 * green + 29 * blue + 128) >> 8;
  return static_cast<std::uint32_t>(0.2989 * red + 0.5866 * green + 0.1145 * blue + 0.5);
}

// The scaled size of the side `side` when the other side goes from `other`
// to `other_scaled`: rounded to whole pixels, never below `least`.
std::uint64_t scaled_side(std::uint64_t side, std::uint64_t other, std::uint64_t other_scaled, std::uint64_t least) {
  return std::max(least, (2 * side * other_scaled + other) / (2 * other));
}

}  // namespace

void gray_row(std::span<const std::uint16_t> samples, SampleFormat format, std::span<std::uint8_t> levels) {
  assert(samples.size() == levels.size() * format.channels);
  for (std::size_t x = 0; x < levels.size(); ++x) {
    const auto pixel = samples.subspan(x * format.channels, format.channels);
    const std::uint32_t level =
        format.channels >= 3 ? luminance(pixel[0], pixel[1], pixel[2], format.maxval) : pixel[0];
    levels[x] = to_depth_255(std::min<std::uint32_t>(level, format.maxval), format.maxval);
  }
}

GrayFit::GrayFit(std::uint32_t width, std::uint32_t height) : width_(width), height_(height), sums_(screen_pixels, 0) {
  assert(width >= 1 && width <= max_fit_side && height >= 1 && height <= max_fit_side);
  // The side that needs the larger factor gets the screen's size.
  std::uint64_t scaled_width = screen_width;
  scaled_height_ = screen_height;
  if (std::uint64_t{screen_width} * height >= std::uint64_t{screen_height} * width) {
    scaled_height_ = scaled_side(height, width, screen_width, screen_height);
  } else {
    scaled_width = scaled_side(width, height, screen_height, screen_width);
  }
  const std::uint64_t left = (scaled_width - screen_width) / 2;
  top_ = (scaled_height_ - screen_height) / 2;

  // Kept column X covers [X w, (X + 1) w) in units of 1 / scaled_width of a
  // source pixel; source column i covers [i scaled_width, (i + 1) scaled_width).
  for (std::size_t column = 0; column < screen_width; ++column) {
    column_taps_[column] = taps_.size();
    const std::uint64_t start = (left + column) * width;
    const std::uint64_t end = start + width;
    for (std::uint64_t source = start / scaled_width; source * scaled_width < end; ++source) {
      const std::uint64_t covered = std::min(end, (source + 1) * scaled_width) - std::max(start, source * scaled_width);
      taps_.push_back({static_cast<std::uint32_t>(source), covered});
    }
  }
  column_taps_[screen_width] = taps_.size();
}

void GrayFit::add_row(std::span<const std::uint8_t> levels) {
  assert(levels.size() == width_ && row_ < height_);
  // Source row y covers [y scaled_height, (y + 1) scaled_height) in units of
  // 1 / scaled_height of a source row; kept row Y covers [(top + Y) h, ... + h).
  const std::uint64_t start = std::uint64_t{row_} * scaled_height_;
  const std::uint64_t end = start + scaled_height_;
  ++row_;
  const std::uint64_t first = std::max<std::uint64_t>(start / height_, top_);
  const std::uint64_t last = std::min<std::uint64_t>((end - 1) / height_, top_ + screen_height - 1);
  if (first > last) return;
  for (std::size_t column = 0; column < screen_width; ++column) {
    std::uint64_t sum = 0;
    for (std::size_t tap = column_taps_[column]; tap < column_taps_[column + 1]; ++tap) {
      sum += taps_[tap].weight * levels[taps_[tap].source];
    }
    row_sums_[column] = sum;
  }
  for (std::uint64_t kept = first; kept <= last; ++kept) {
    const std::uint64_t covered = std::min(end, (kept + 1) * height_) - std::max(start, kept * height_);
    std::uint64_t* sums = sums_.data() + (kept - top_) * screen_width;
    for (std::size_t column = 0; column < screen_width; ++column) sums[column] += covered * row_sums_[column];
  }
}

GrayLevels GrayFit::levels() const {
  // Each kept pixel's weights add up to w x h.
  const std::uint64_t whole = std::uint64_t{width_} * height_;
  GrayLevels out{};
  for (std::size_t pixel = 0; pixel < screen_pixels; ++pixel) {
    out[pixel] = static_cast<std::uint8_t>((sums_[pixel] + whole / 2) / whole);
  }
  return out;
}

}  // namespace convolver
