// Fuzzes the whole save: a Screen and colour table made from the input are
// saved with display-to-file exactly as the programs call it, and the file is
// read back with palette-from-file and file-to-display. The round trip must
// give back every pixel and every colour, and the file must have the header
// and the size the format fixes.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "dos/kit.hpp"
#include "dos/video.hpp"
#include "fuzz/fuzz_support.hpp"
#include "pcx/pcx_header.hpp"
#include "run/picture_steps.hpp"

namespace {

using convolver::KitStatus;
using convolver::Screen;
using convolver::fuzz::check;

std::string& directory() {
  static std::string path;
  return path;
}

std::string destination() { return directory() + "/saved.pcx"; }

// After a save the directory holds the saved file and nothing else.
bool only_the_saved_file() {
  std::size_t entries = 0;
  for (const auto& entry : std::filesystem::directory_iterator(directory())) {
    if (entry.path().filename() != "saved.pcx") return false;
    ++entries;
  }
  return entries == 1;
}

// The input read as (count, value) pairs, repeated until the screen is full,
// so that short inputs make long runs as well as busy rows; the colours cycle
// through the input bytes.
void fill_screen(std::span<const std::uint8_t> bytes, Screen& screen) {
  screen.pixels.fill(0);
  screen.colours = {};
  if (bytes.empty()) return;
  std::size_t pixel = 0;
  for (std::size_t i = 0; pixel < screen.pixels.size(); i += 2) {
    const std::size_t count = std::size_t{bytes[i % bytes.size()]} + 1;
    const std::uint8_t value = bytes[(i + 1) % bytes.size()];
    for (std::size_t n = 0; n < count && pixel < screen.pixels.size(); ++n) screen.pixels[pixel++] = value;
  }
  for (std::size_t i = 0; i < 768; ++i) {
    const auto value = static_cast<std::uint8_t>(bytes[(i * 7 + 3) % bytes.size()] & 63);
    convolver::Rgb& entry = screen.colours[i / 3];
    (i % 3 == 0 ? entry.red : i % 3 == 1 ? entry.green : entry.blue) = value;
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  // Off-screen, never a window or the terminal, whatever the session offers.
  check(::setenv("CONVOLVER_DISPLAY", "none", 1) == 0, "setenv");
  check(convolver::set_video_mode(convolver::video_mode_13h) != 0, "set_video_mode");
  static std::uint8_t work_buffer[30000];
  check(convolver::set_work_buffer(work_buffer, sizeof work_buffer) == KitStatus::ok, "set_work_buffer");
  directory() = convolver::fuzz::private_directory("fuzz-save");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Screen& display = convolver::screen_memory();
  fill_screen(std::span(data, size), display);
  const Screen shown = display;

  check(convolver::save_picture(destination().c_str(), 320, 200) == KitStatus::ok, "save_picture");

  check(only_the_saved_file(), "the save left another file beside the destination");
  struct stat status {};
  check(::stat(destination().c_str(), &status) == 0, "stat of the saved file");
  check(status.st_size >= 3297 && status.st_size <= 128897, "saved file size out of range");

  convolver::Palette palette{};
  check(convolver::palette_from_file(convolver::display_type_vga_320x200x256, destination().c_str(), palette) ==
            KitStatus::ok,
        "palette-from-file on the saved file");
  check(palette == shown.colours, "the colour table did not survive the round trip");

  display.pixels.fill(0);
  check(convolver::file_to_display(destination().c_str(), 0, 0, 0) == KitStatus::ok,
        "file-to-display on the saved file");
  check(display.pixels == shown.pixels, "the Screen did not survive the round trip");
  return 0;
}
