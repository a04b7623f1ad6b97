/*
 * Tallies per-pixel marks flag by flag and compares the totals with the counts of a separate
 * whole-picture call on the same noise screen. Three kernels are run, and each must first show
 * that its own kind of event occurs, so that two empty results can't pass as agreement.
 */
#include "mixcheck/pixel_marks.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include "dos/machine.hpp"
#include "dos/video.hpp"
#include "mixcheck/pixel_trace.hpp"

namespace convolver {
namespace {

// A screen of fixed-seed noise: every kind of sum somewhere.
void fill_with_noise(Machine& machine) {
  std::uint32_t state = 14;
  for (std::uint8_t& pixel : machine.video.screen.pixels) {
    // Unsigned arithmetic wraps modulo 2^32, so the noise is the same on every platform; the top
    // byte is taken because the low bits of such a sequence repeat soonest.
    state = state * 1664525u + 1013904223u;
    pixel = static_cast<std::uint8_t>(state >> 24);
  }
}

struct Tally {
  int low = 0, high = 0, wrapped = 0, nan = 0, on_frame = 0;
};

Tally tally(const PixelMarks& marks) {
  Tally counts;
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      const std::uint8_t mark = marks[pixel_offset(x, y)];
      const bool frame = x == 0 || y == 0 || x == screen_width - 1 || y == screen_height - 1;
      // The bool adds 0 or 1. One mark byte may carry several flags, so a pixel can count in more
      // than one total below.
      counts.on_frame += frame && mark != 0;
      counts.low += (mark & mark_clamped_low) != 0;
      counts.high += (mark & mark_clamped_high) != 0;
      counts.wrapped += (mark & mark_wrapped) != 0;
      counts.nan += (mark & mark_not_a_number) != 0;
    }
  }
  return counts;
}

// The marks of each pixel add up to the whole picture's report, which
// counts them on its own way through the pass.
TEST(PixelMarks, AddUpToThePictureReport) {
  Machine machine;
  fill_with_noise(machine);
  // The positive weights add up to 560, so a bright neighbourhood can reach 560 * 255 = 142800,
  // far beyond the 32767 of a 16-bit sum.
  const KernelMatrix<std::int16_t> wrapping{{{-90, 90, -90}, {90, 200, 90}, {-90, 90, -90}}};
  // Infinity times a black pixel (0) is not a number, while times a brighter one it stays
  // infinite.
  const KernelMatrix<float> with_infinity{
      {{0.5f, -1.0f, 0.5f}, {-1.0f, std::numeric_limits<float>::infinity(), -1.0f}, {0.5f, -1.0f, 0.5f}}};
  // Sums range from -4 * 255 = -1020 to 5 * 255 = 1275, past both ends of a byte.
  const KernelMatrix<float> sharpen{{{0, -1, 0}, {-1, 5, -1}, {0, -1, 0}}};

  const auto expect_agreement = [](const Tally& marks, const PictureCounts& counts) {
    EXPECT_EQ(marks.on_frame, 0);
    EXPECT_EQ(marks.low, counts.clamped_low);
    EXPECT_EQ(marks.high, counts.clamped_high);
    EXPECT_EQ(marks.wrapped, counts.wrapped);
    EXPECT_EQ(marks.nan, counts.not_a_number);
  };
  const Tally fixed = tally(mark_picture(machine.video, wrapping, 2));
  EXPECT_GT(fixed.wrapped, 0);
  expect_agreement(fixed, count_picture(machine.video, wrapping, 2));
  const Tally infinite = tally(mark_picture(machine.video, with_infinity, 0));
  EXPECT_GT(infinite.nan, 0);
  expect_agreement(infinite, count_picture(machine.video, with_infinity, 0));
  const Tally sharpened = tally(mark_picture(machine.video, sharpen, 0));
  EXPECT_GT(sharpened.low, 0);
  EXPECT_GT(sharpened.high, 0);
  expect_agreement(sharpened, count_picture(machine.video, sharpen, 0));
}

}  // namespace
}  // namespace convolver
