#pragma once
// A netpbm PAM picture (P7, as pamtopam and dwebp -pam write it) read from its
// bytes: its header, and its samples row by row.

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "photo/gray_fit.hpp"

namespace convolver {

struct PamPicture {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  SampleFormat format;
  // The samples after the header: one byte each for a maxval below 256,
  // else two, most significant first.
  std::span<const std::uint8_t> raster;
};

// The picture in `bytes`, or in `problem` why it is none that can be fitted:
// width and height from 1 to max_fit_side, depth 1 to 4, maxval 1 to 65535,
// and a raster that holds every sample.
struct PamReading {
  PamPicture picture;
  std::string problem;
};
PamReading read_pam(std::span<const std::uint8_t> bytes);

// Row `y` of the picture's samples, widened to 16 bits, into `samples`
// (width x depth of them).
void pam_row(const PamPicture& picture, std::uint32_t y, std::span<std::uint16_t> samples);

}  // namespace convolver
