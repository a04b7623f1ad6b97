#pragma once
// Slips the programs accept silently, as the originals did, each turned into
// one hint for standard error: options the programs do not know, arguments
// they never look at, kernel weights that are not their numbers as written, a
// kernel whose reading stopped early, a picture they cannot show or that is
// not 320 x 200. Standard output never changes.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "kernel/kernel_notes.hpp"
#include "run/options.hpp"
#include "sys/open_for_reading.hpp"

namespace convolver {

// The command line's slips, in the order of the arguments.
std::vector<std::string> argument_slips(Arguments args);

// The weights of the kernel file `name` that are not their numbers as
// written (`changed`, from changed_weights); nothing when there are none.
std::optional<std::string> weight_slip(std::string_view name, const std::string& changed, std::string_view variant);

// Where and why the reading of the kernel file `name` stopped early; nothing
// for a clean reading. `variant` is mixcheck's name for the program's syntax.
std::optional<std::string> kernel_slip(std::string_view name, const KernelNotes& notes, std::string_view variant);

// The start of a picture file, as much of its header as it has, and its length.
struct PictureStart {
  std::vector<std::uint8_t> bytes;
  std::uint64_t length = 0;
};

// Reads the start of the opened file without moving its offset; nothing
// for a file that is not an ordinary file.
std::optional<PictureStart> read_picture_start(const OpenedFile& file);

// What the picture `name` is when the programs cannot show it (a JPEG, a
// 24-bit PCX, ...), or how a PCX picture that is not 320 x 200 is cut or placed.
std::optional<std::string> picture_slip(std::string_view name, const PictureStart& start);

}  // namespace convolver
