// Fuzzes the save's writer in memory: a Screen and colour table made from the
// input are written as the programs save them (the whole screen, gathered in
// a 30000-byte work buffer), and the bytes are read back with
// palette-from-file and file-to-display. The round trip must give back every
// pixel and every colour, the file must have the header and the size the
// format fixes, and every block must come from the start of the buffer.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <span>

#include "dos/kit.hpp"
#include "dos/machine.hpp"
#include "dos/video.hpp"
#include "fuzz/fuzz_support.hpp"
#include "pcx/pcx_header.hpp"
#include "pcx/pcx_write.hpp"

namespace {

// The harness's machine, made once for all its inputs: off-screen, never a
// window or the terminal, whatever the session offers.
convolver::Machine& machine() {
  static convolver::Machine machine(convolver::settings_asking_for("none"));
  return machine;
}

using convolver::KitStatus;
using convolver::Screen;
using convolver::screen_pixels;
using convolver::fuzz::check;

constexpr std::size_t work_buffer_size = 30000;
constexpr std::size_t largest_file = 128897;

struct Saved : convolver::ByteSink {
  const std::uint8_t* buffer = nullptr;
  std::uint8_t bytes[largest_file];
  std::size_t size = 0;

  bool write(std::span<const std::uint8_t> block) override {
    check(block.data() == buffer && block.size() <= work_buffer_size, "a block not from the start of the buffer");
    check(size + block.size() <= sizeof bytes, "the saved file is too long");
    std::memcpy(bytes + size, block.data(), block.size());
    size += block.size();
    return true;
  }
};

Saved& saved() {
  static Saved file;
  return file;
}

// The input read as (count, value) pairs, repeated until the screen is full,
// so that short inputs make long runs as well as busy rows; the colours cycle
// through the input bytes. One round through the pairs (two for an input of
// odd length, whose pairs shift by a byte each round) is a tile that repeats.
void fill_screen(std::span<const std::uint8_t> bytes, Screen& screen) {
  if (bytes.empty()) {
    screen = Screen{};
    return;
  }
  std::uint8_t* const pixels = screen.pixels.data();
  const std::size_t round = bytes.size() % 2 == 0 ? bytes.size() : 2 * bytes.size();
  std::size_t tile = 0;
  for (std::size_t i = 0; i < round && tile < screen_pixels; i += 2) {
    const std::size_t count = std::min<std::size_t>(std::size_t{bytes[i % bytes.size()]} + 1, screen_pixels - tile);
    std::memset(pixels + tile, bytes[(i + 1) % bytes.size()], count);
    tile += count;
  }
  // Doubling what is filled keeps it a whole number of tiles.
  for (std::size_t filled = tile; filled < screen_pixels; filled *= 2) {
    std::memcpy(pixels + filled, pixels, std::min(filled, screen_pixels - filled));
  }
  // Component i of the colour table from input byte (7 i + 3).
  const auto component = [&](std::size_t i) {
    return static_cast<std::uint8_t>(bytes[(i * 7 + 3) % bytes.size()] & 63);
  };
  for (std::size_t entry = 0; entry < screen.colours.size(); ++entry) {
    screen.colours[entry] = {component(3 * entry), component(3 * entry + 1), component(3 * entry + 2)};
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  check(convolver::set_video_mode(machine(), convolver::video_mode_13h) != 0, "set_video_mode");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static std::uint8_t work_buffer[work_buffer_size];
  static Screen shown;
  fill_screen(std::span(data, size), shown);

  Saved& file = saved();
  file.buffer = work_buffer;
  file.size = 0;
  check(convolver::write_pcx(shown, convolver::PixelArea{}, work_buffer, file), "write_pcx");
  check(file.size >= 3297 && file.size <= largest_file, "saved file size out of range");
  const std::span<const std::uint8_t> bytes(file.bytes, file.size);
  const auto header = convolver::parse_pcx_header(bytes.first<convolver::pcx_header_size>());
  check(header.xmax == 319 && header.ymax == 199 && header.bytes_per_line == 320 && header.planes == 1,
        "the saved header");

  convolver::KitPicture picture = convolver::picture_in_memory(bytes);
  convolver::Palette palette{};
  check(convolver::palette_from_file(machine(), convolver::display_type_vga_320x200x256, picture, palette) ==
            KitStatus::ok,
        "palette-from-file on the saved file");
  check(std::memcmp(&palette, &shown.colours, sizeof palette) == 0, "the colour table did not survive the round trip");
  Screen& display = machine().video.screen;
  display.pixels.fill(0);
  check(convolver::file_to_display(machine(), picture, 0, 0, 0) == KitStatus::ok, "file-to-display on the saved file");
  check(display.pixels == shown.pixels, "the Screen did not survive the round trip");
  return 0;
}
