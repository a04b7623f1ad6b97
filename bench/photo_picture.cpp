/*
 * Makes a repeatable gray picture from a seed by summing six layers of smooth noise and a fine
 * grain. One generator feeds the layers first, coarsest to finest, and then the grain pixel by
 * pixel, so changing the number or order of draws changes the picture a seed gives. Saving hands
 * the encoder a sink that appends its blocks to an open file.
 */
#include "photo_picture.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <vector>

#include "pcx/pcx_write.hpp"

namespace convolver {
namespace {

// A fixed-seed generator: 32-bit xorshift, values in [0, 1).
struct Random {
  // Must not be zero: the shifts and xors would keep it zero.
  std::uint32_t state;
  double next() {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return state / 4294967296.0;
  }
};

// Random values on a grid `spacing` pixels apart, smoothly interpolated.
class ValueNoise {
 public:
  // The grid has two more points than whole cells each way, because at() also reads the next
  // point: with spacing 100, x = 319 falls in cell 3 and reads column 4, the last of 5.
  ValueNoise(Random& random, int spacing)
      : spacing_(spacing),
        columns_(screen_width / spacing + 2),
        values_(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(screen_height / spacing + 2)) {
    for (double& value : values_) value = random.next() - 0.5;
  }

  double at(int x, int y) const {
    const double u = double(x) / spacing_, v = double(y) / spacing_;
    const int i = static_cast<int>(u), j = static_cast<int>(v);
    // Flat at both ends (0.25 gives 0.15625), so the slope does not jump at grid lines.
    const auto smooth = [](double t) { return t * t * (3 - 2 * t); };
    const double s = smooth(u - i), t = smooth(v - j);
    const auto grid = [&](int a, int b) { return values_[static_cast<std::size_t>(b * columns_ + a)]; };
    return (1 - t) * ((1 - s) * grid(i, j) + s * grid(i + 1, j)) +
           t * ((1 - s) * grid(i, j + 1) + s * grid(i + 1, j + 1));
  }

 private:
  int spacing_;
  int columns_;
  std::vector<double> values_;
};

}  // namespace

Screen make_photo_screen(std::uint32_t seed) {
  Random random{seed * 2654435761u + 12345u};
  // Coarse shapes strongest, as in a photograph's spectrum.
  constexpr std::array<int, 6> spacings = {100, 50, 25, 12, 6, 3};
  std::vector<ValueNoise> octaves;
  for (const int spacing : spacings) octaves.emplace_back(random, spacing);
  Screen screen{};
  for (int y = 0; y < screen_height; ++y) {
    for (int x = 0; x < screen_width; ++x) {
      double gray = 0;
      for (std::size_t octave = 0; octave < spacings.size(); ++octave) {
        gray += octaves[octave].at(x, y) * std::pow(spacings[octave], 0.9);
      }
      // The grain: about two levels either way.
      const double grain = (random.next() + random.next() + random.next() - 1.5) * 3.0;
      gray = 140 + 3.4 * gray + grain;
      // The sum can leave 0 to 255, where the narrowing cast would wrap, so it is clamped first.
      screen.pixels[pixel_offset(x, y)] = static_cast<std::uint8_t>(std::clamp(std::lround(gray), 0L, 255L));
    }
  }
  for (std::size_t entry = 0; entry < screen.colours.size(); ++entry) {
    // Entries 0 to 255 become levels 0 to 63, four neighbouring entries to a level.
    const auto level = static_cast<std::uint8_t>(entry >> 2);
    screen.colours[entry] = {level, level, level};
  }
  return screen;
}

namespace {

// Where a saved picture's blocks go: appended to a file.
struct FileSink : ByteSink {
  std::FILE* file;
  // Borrows the open file; the caller closes it.
  explicit FileSink(std::FILE* out) : file(out) {}
  bool write(std::span<const std::uint8_t> bytes) override {
    return std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  }
};

}  // namespace

bool write_photo_picture(std::uint32_t seed, const char* file_name) {
  const Screen screen = make_photo_screen(seed);
  std::FILE* out = std::fopen(file_name, "wb");
  if (out == nullptr) return false;
  FileSink sink(out);
  std::vector<std::uint8_t> buffer(64 * 1024);
  const bool written = write_pcx(screen, PixelArea{}, buffer, sink);
  return std::fclose(out) == 0 && written;
}

}  // namespace convolver
