// Fuzzes picture loading as the programs do it: palette-from-file and then
// file-to-display on the same file, each through the kit's readers over an
// in-memory file and over a real descriptor read through the smallest work
// buffer the kit takes. Both readings must agree, the statuses must follow
// from the header, and no pixel outside the picture's area may change.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "dos/kit.hpp"
#include "dos/video.hpp"
#include "fuzz/fuzz_support.hpp"
#include "pcx/pcx_header.hpp"

namespace {

using convolver::ByteSource;
using convolver::KitStatus;
using convolver::Palette;
using convolver::Screen;
using convolver::fuzz::check;

constexpr std::uint8_t untouched = 0xA5;
constexpr std::size_t smallest_work_buffer = 2048;

struct Loaded {
  KitStatus palette_status;
  Palette palette;
  KitStatus picture_status;
  Screen screen;
};

Loaded& memory_result() {
  static Loaded loaded;
  return loaded;
}
Loaded& file_result() {
  static Loaded loaded;
  return loaded;
}

void load_from_memory(std::span<const std::uint8_t> bytes, Loaded& out) {
  out.palette = {};
  out.screen.pixels.fill(untouched);
  ByteSource palette_file(bytes);
  out.palette_status = convolver::read_palette(palette_file, out.palette);
  ByteSource picture_file(bytes);
  out.picture_status = convolver::decode_picture(picture_file, 0, 0, out.screen);
}

void load_from_descriptor(std::span<const std::uint8_t> bytes, Loaded& out) {
  static std::uint8_t work_buffer[smallest_work_buffer];
  out.palette = {};
  out.screen.pixels.fill(untouched);
  {
    const convolver::UniqueFd fd = convolver::fuzz::memory_file(bytes);
    ByteSource file(fd.get(), work_buffer);
    out.palette_status = convolver::read_palette(file, out.palette);
  }
  const convolver::UniqueFd fd = convolver::fuzz::memory_file(bytes);
  ByteSource file(fd.get(), work_buffer);
  out.picture_status = convolver::decode_picture(file, 0, 0, out.screen);
}

KitStatus expected_palette_status(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < convolver::pcx_header_size) return KitStatus::read_error;
  if (bytes[1] != convolver::pcx_version) return KitStatus::wrong_version;
  if (bytes.size() < convolver::pcx_trailer_size) return KitStatus::no_palette;
  const std::uint8_t marker = bytes[bytes.size() - convolver::pcx_trailer_size];
  if (marker != 10 && marker != 12) return KitStatus::no_palette;
  return KitStatus::ok;
}

KitStatus expected_picture_status(std::span<const std::uint8_t> bytes) {
  if (bytes.size() < convolver::pcx_header_size) return KitStatus::read_error;
  if (bytes[0] != convolver::pcx_manufacturer) return KitStatus::not_pcx;
  if (bytes[65] > 1 || bytes[3] != 8) return KitStatus::unsupported_layout;
  return KitStatus::ok;
}

// The palette the trailer gives, in the display's 6-bit range for marker 12.
void check_palette(std::span<const std::uint8_t> bytes, const Loaded& loaded) {
  if (loaded.palette_status != KitStatus::ok) return;
  const std::uint8_t* trailer = bytes.data() + bytes.size() - convolver::pcx_trailer_size;
  const int shift = trailer[0] == 12 ? 2 : 0;
  for (std::size_t i = 0; i < 768; ++i) {
    const convolver::Rgb& entry = loaded.palette[i / 3];
    const std::uint8_t got = i % 3 == 0 ? entry.red : i % 3 == 1 ? entry.green : entry.blue;
    check(got == (trailer[1 + i] >> shift), "palette entry differs from the trailer");
  }
}

// Pixels outside the columns and rows the header allows keep what they held.
void check_area(std::span<const std::uint8_t> bytes, const Loaded& loaded) {
  if (bytes.size() < convolver::pcx_header_size) return;
  const auto header = convolver::parse_pcx_header(bytes.first<convolver::pcx_header_size>());
  const int columns = header.width() > convolver::screen_width ? convolver::screen_width : header.width();
  const int rows = header.height() > convolver::screen_height ? convolver::screen_height : header.height();
  for (int y = 0; y < convolver::screen_height; ++y) {
    for (int x = 0; x < convolver::screen_width; ++x) {
      if (x < columns && y < rows && loaded.picture_status == KitStatus::ok) continue;
      check(loaded.screen.pixels[convolver::pixel_offset(x, y)] == untouched,
            "a pixel outside the picture's area changed");
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // file-to-display needs the display in mode 13h; the off-screen display serves.
  // Off-screen, never a window or the terminal, whatever the session offers.
  check(::setenv("CONVOLVER_DISPLAY", "none", 1) == 0, "setenv");
  check(convolver::set_video_mode(convolver::video_mode_13h) != 0, "set_video_mode");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  Loaded& memory = memory_result();
  Loaded& file = file_result();
  load_from_memory(bytes, memory);
  load_from_descriptor(bytes, file);

  check(memory.palette_status == expected_palette_status(bytes), "palette-from-file status");
  check(memory.picture_status == expected_picture_status(bytes), "file-to-display status");
  check_palette(bytes, memory);
  check_area(bytes, memory);

  check(file.palette_status == memory.palette_status, "palette status differs between file and memory");
  check(file.palette == memory.palette, "palette differs between file and memory");
  check(file.picture_status == memory.picture_status, "picture status differs between file and memory");
  check(file.screen.pixels == memory.screen.pixels, "pixels differ between file and memory");
  return 0;
}
