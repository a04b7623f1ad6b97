#pragma once
// The picture's slips, which the programs accept silently as the originals
// did, turned into one hint for standard error: a picture they cannot show
// (a JPEG, a 24-bit PCX, ...) with the topcx command that makes one they can,
// or a PCX picture that is not 320 x 200. Standard output never changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sys/open_for_reading.hpp"

namespace convolver {

// The start of a picture file, as much of its header as it has, and its length.
struct PictureStart {
  std::vector<std::uint8_t> bytes;
  std::uint64_t length = 0;
};

// Reads the start of the opened file without moving its offset; nothing
// for a file that is not an ordinary file.
std::optional<PictureStart> read_picture_start(const OpenedFile& file);

// What the picture `name` is when the programs cannot show it, or how a PCX
// picture that is not 320 x 200 is cut or placed; nothing for a picture the
// programs show whole.
std::optional<std::string> picture_hint(std::string_view name, const PictureStart& start);

}  // namespace convolver
