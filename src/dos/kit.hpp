#pragma once
// Our stand-in for the PCX graphics kit, serving display type 8 (VGA
// 320 x 200 x 256): display selection, the kit's mode switch, its file buffer,
// and the PCX palette, picture and save operations over the reader and writer
// of pcx/.

#include <array>
#include <cstdint>
#include <optional>
#include <span>

#include "dos/kit_status.hpp"
#include "pcx/byte_source.hpp"
#include "pcx/pcx_header.hpp"
#include "picture/screen.hpp"
#include "sys/open_for_reading.hpp"

namespace convolver {

struct Machine;

inline constexpr int display_type_vga_320x200x256 = 8;
inline constexpr int kit_graphics = 1;
inline constexpr int kit_text = 0;
inline constexpr std::size_t kit_own_buffer_size = 4096;

// The kit's state: the display type selected and the buffer its file reads
// and writes go through.
struct Kit {
  Kit() = default;
  Kit(const Kit&) = delete;
  Kit& operator=(const Kit&) = delete;

  int display_type = display_type_vga_320x200x256;
  std::array<std::uint8_t, kit_own_buffer_size> own_buffer{};
  std::span<std::uint8_t> work_buffer{own_buffer};
};

KitStatus select_display(Kit& kit, int display_type);
KitStatus kit_mode_switch(Machine& machine, int mode);

// Hands the kit a buffer for its file reads and writes: 2048 bytes or more
// are taken as given, 0 returns the kit to its own buffer of 4096 bytes,
// and 1..2047 is refused with bad_buffer_size.
KitStatus set_work_buffer(Kit& kit, std::uint8_t* buffer, std::uint16_t size);

// A picture file as palette-from-file and file-to-display read it: looked up
// and opened once, its header read once, then read on through the work
// buffer from where the header ended.
struct KitPicture {
  KitStatus lookup = KitStatus::not_found;  // ok or not_found
  UniqueFd fd;
  std::uint64_t size = 0;
  std::optional<ByteSource> file;  // made at the first read
  std::optional<PcxHeader> header;
  bool header_read = false;
};

// A file opened already (for the run's existence test); found when it is an
// ordinary file.
KitPicture picture_from(OpenedFile opened);
// A file held in memory, served in blocks of at most `block_size` bytes.
KitPicture picture_in_memory(std::span<const std::uint8_t> bytes, std::size_t block_size = max_block_size);

// Reads the picture's 256-colour trailer into `palette`, scaled to the 6-bit range.
KitStatus palette_from_file(Machine& machine, int display_type, KitPicture& picture, Palette& palette);
KitStatus set_display_palette(Machine& machine, const Palette& palette);
// Decodes the picture onto the display with its top-left pixel at (x, y).
KitStatus file_to_display(Machine& machine, KitPicture& picture, int x, int y, int page);
// The same onto `screen`, as file-to-display does in mode 13h.
KitStatus file_to_screen(Machine& machine, KitPicture& picture, int x, int y, Screen& screen);
// Saves the display rectangle (inclusive corners, clipped to the screen) with
// the colour table as a PCX file, replacing the destination only when the
// whole file has been written.
KitStatus display_to_file(Machine& machine, const char* file_name, int left, int top, int right, int bottom, int page);
// The same for the whole of `screen` with its colour table.
KitStatus screen_to_file(Machine& machine, const char* file_name, const Screen& screen);

}  // namespace convolver
