// Fuzzes picture loading as the programs do it: palette-from-file and then
// file-to-display on the same file, through the kit's readers over an
// in-memory file, once served whole and once in blocks of 61 bytes, so that
// codes, runs and the header are split at block ends. Both readings must
// agree, the statuses must follow from the header, and no pixel outside the
// picture's area may change. The image is also decoded straight from the
// header by each block decoder the processor runs, served whole (so that
// the 64-byte blocks are stepped over) and placed off the screen's corner,
// and their screens must be the same.

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "dos/kit.hpp"
#include "dos/machine.hpp"
#include "dos/video.hpp"
#include "fuzz/fuzz_support.hpp"
#include "pcx/pcx_header.hpp"
#include "pcx/pcx_read.hpp"
#include "support/pcx_statuses.hpp"

namespace {

// The harness's machine, made once for all its inputs: off-screen, never a
// window or the terminal, whatever the session offers.
convolver::Machine& machine() {
  static convolver::Machine machine(convolver::settings_asking_for("none"));
  return machine;
}

using convolver::BlockDecoder;
using convolver::KitStatus;
using convolver::Palette;
using convolver::Screen;
using convolver::fuzz::check;

constexpr std::uint8_t untouched = 0xA5;
constexpr std::size_t small_block = 61;

struct Loaded {
  KitStatus palette_status;
  Palette palette;
  KitStatus picture_status;
  Screen screen;
};

Loaded& whole_result() {
  static Loaded loaded;
  return loaded;
}
Loaded& blocks_result() {
  static Loaded loaded;
  return loaded;
}

void load(std::span<const std::uint8_t> bytes, std::size_t block_size, Loaded& out) {
  Screen& display = machine().video.screen;
  display.pixels.fill(untouched);
  out.palette = {};
  convolver::KitPicture picture = convolver::picture_in_memory(bytes, block_size);
  out.palette_status =
      convolver::palette_from_file(machine(), convolver::display_type_vga_320x200x256, picture, out.palette);
  out.picture_status = convolver::file_to_display(machine(), picture, 0, 0, 0);
  out.screen.pixels = display.pixels;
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

// Pixels outside the columns and rows the header allows keep what they held:
// each row from the first column outside the area on, compared whole.
void check_area(std::span<const std::uint8_t> bytes, const Loaded& loaded) {
  static const std::array<std::uint8_t, convolver::screen_width> untouched_row = [] {
    std::array<std::uint8_t, convolver::screen_width> row{};
    row.fill(untouched);
    return row;
  }();
  const testing_pcx::Area area = testing_pcx::shown_area(bytes);
  for (int y = 0; y < convolver::screen_height; ++y) {
    const int first = y < area.rows ? area.columns : 0;
    const std::uint8_t* const outside = loaded.screen.pixels.data() + convolver::pixel_offset(first, y);
    check(std::memcmp(outside, untouched_row.data(), static_cast<std::size_t>(convolver::screen_width - first)) == 0,
          "a pixel outside the picture's area changed");
  }
}

// The image decoded by `decoder` onto a screen of `untouched`, its
// top-left pixel at (x, y).
void decode_with(std::span<const std::uint8_t> bytes, BlockDecoder decoder, int x, int y, Screen& screen) {
  screen.pixels.fill(untouched);
  convolver::ByteSource source(bytes);
  convolver::PcxHeader header;
  if (convolver::read_pcx_header(source, header)) convolver::decode_pcx_image(source, header, x, y, screen, decoder);
}

void check_block_decoders(std::span<const std::uint8_t> bytes) {
  if (!convolver::runs_here(BlockDecoder::ssse3)) return;
  static Screen by_runs;
  static Screen in_shuffles;
  // Placed where the lines' shown parts end at another place in a block,
  // by the low byte of the horizontal resolution, which decoding does not
  // read.
  const int x = bytes.size() > 12 ? bytes[12] % 64 : 0;
  decode_with(bytes, BlockDecoder::runs, x, 3, by_runs);
  decode_with(bytes, BlockDecoder::ssse3, x, 3, in_shuffles);
  check(by_runs.pixels == in_shuffles.pixels, "the block decoders' screens differ");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // file-to-display needs the display in mode 13h; the off-screen display serves.
  check(convolver::set_video_mode(machine(), convolver::video_mode_13h) != 0, "set_video_mode");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::span<const std::uint8_t> bytes(data, size);
  Loaded& whole = whole_result();
  Loaded& blocks = blocks_result();
  load(bytes, convolver::max_block_size, whole);
  load(bytes, small_block, blocks);

  check(convolver::status_code(whole.palette_status) == testing_pcx::expected_palette_status(bytes),
        "palette-from-file status");
  check(convolver::status_code(whole.picture_status) == testing_pcx::expected_picture_status(bytes),
        "file-to-display status");
  check_palette(bytes, whole);
  check_area(bytes, whole);

  check(blocks.palette_status == whole.palette_status, "palette status differs between whole and in blocks");
  check(blocks.palette == whole.palette, "palette differs between whole and in blocks");
  check(blocks.picture_status == whole.picture_status, "picture status differs between whole and in blocks");
  check(blocks.screen.pixels == whole.screen.pixels, "pixels differ between whole and in blocks");
  check_block_decoders(bytes);
  return 0;
}
