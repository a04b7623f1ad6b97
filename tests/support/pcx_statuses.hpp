#pragma once
// What loading any file must give, worked out from its bytes alone: the
// statuses of palette-from-file and file-to-display, in the order of their
// checks, and the rectangle of the screen the picture may change.

#include <cstddef>
#include <cstdint>
#include <span>

namespace testing_pcx {

inline int expected_palette_status(std::span<const std::uint8_t> file) {
  if (file.size() < 128) return -3;
  if (file[1] != 5) return -10;
  if (file.size() < 769) return -9;
  const std::uint8_t marker = file[file.size() - 769];
  return marker == 10 || marker == 12 ? 0 : -9;
}

inline int expected_picture_status(std::span<const std::uint8_t> file) {
  if (file.size() < 128) return -3;
  if (file[0] != 10) return -5;
  if (file[65] > 1 || file[3] != 8) return -6;
  return 0;
}

struct Area {
  int columns = 0;
  int rows = 0;
};

// The columns and rows that decoding may write, from the top-left corner;
// nothing when the picture is not decoded.
inline Area shown_area(std::span<const std::uint8_t> file) {
  if (expected_picture_status(file) != 0) return {};
  const auto field = [&](std::size_t at) { return static_cast<std::uint16_t>(file[at] | file[at + 1] << 8); };
  const int width = static_cast<std::uint16_t>(field(8) - field(4) + 1);
  const int height = static_cast<std::uint16_t>(field(10) - field(6) + 1);
  return {width < 320 ? width : 320, height < 200 ? height : 200};
}

}  // namespace testing_pcx
