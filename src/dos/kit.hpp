#pragma once
// Our stand-in for the PCX graphics kit, serving display type 8 (VGA
// 320 x 200 x 256): display selection, the kit's mode switch, its file buffer,
// and the PCX palette, picture and save operations.

#include <cstdint>
#include <span>

#include "dos/kit_status.hpp"
#include "pcx/byte_source.hpp"
#include "picture/screen.hpp"

namespace convolver {

inline constexpr int display_type_vga_320x200x256 = 8;
inline constexpr int kit_graphics = 1;
inline constexpr int kit_text = 0;

KitStatus select_display(int display_type);
KitStatus kit_mode_switch(int mode);

// Hands the kit a buffer for its file reads and writes: 2048 bytes or more
// are taken as given, 0 returns the kit to a 4096-byte buffer of its own,
// and 1..2047 is refused with bad_buffer_size.
KitStatus set_work_buffer(std::uint8_t* buffer, std::uint16_t size);
// The buffer the kit uses now.
std::span<std::uint8_t> kit_work_buffer();

// Reads the picture's 256-colour trailer into `palette`, scaled to the 6-bit range.
KitStatus palette_from_file(int display_type, const char* file_name, Palette& palette);
KitStatus set_display_palette(const Palette& palette);
// Decodes the picture onto the display with its top-left pixel at (x, y).
KitStatus file_to_display(const char* file_name, int x, int y, int page);
// Saves the display rectangle (inclusive corners, clipped to the screen) with
// the colour table as a PCX file, replacing the destination only when the
// whole file has been written.
KitStatus display_to_file(const char* file_name, int left, int top, int right, int bottom, int page);

// The readers and the writer behind the file operations, over a file's bytes.
KitStatus read_palette(ByteSource& file, Palette& palette);
KitStatus decode_picture(ByteSource& file, int x, int y, Screen& screen);

}  // namespace convolver
