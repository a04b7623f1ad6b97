// Writes the bundled sample picture: a 320 x 200, 8-bit, one-plane PCX whose
// palette is the gray ramp in index order, with gradients, shapes and fine
// detail so that blur and edge kernels show their effect. It encodes every
// pixel as its own count-and-value pair, independently of the programs' encoder.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <vector>

namespace {

constexpr int width = 320;
constexpr int height = 200;

std::uint8_t sample_pixel(int x, int y) {
  // A horizontal ramp in the top half and a vertical one in the bottom half.
  int value = y < 100 ? x * 255 / (width - 1) : (y - 100) * 255 / 99;
  // A bright disc and a dark square.
  const int dx = x - 80, dy = y - 60;
  if (dx * dx + dy * dy < 30 * 30) value = 230;
  if (x >= 200 && x < 260 && y >= 30 && y < 90) value = 20;
  // Fine detail: a checkerboard strip and thin lines.
  if (y >= 120 && y < 150 && x >= 20 && x < 140) value = ((x / 2 + y / 2) % 2) != 0 ? 200 : 40;
  if (x >= 180 && x < 300 && y >= 120 && y < 180 && x % 6 == 0) value = 255;
  return static_cast<std::uint8_t>(value);
}

void put16(std::vector<std::uint8_t>& out, std::size_t at, int value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample OUT.pcx\n");
    return 2;
  }
  std::vector<std::uint8_t> file(128, 0);
  file[0] = 10;  // manufacturer
  file[1] = 5;   // version
  file[2] = 1;   // run-length encoding
  file[3] = 8;   // bits per pixel
  put16(file, 8, width - 1);
  put16(file, 10, height - 1);
  put16(file, 12, width);
  put16(file, 14, height);
  file[65] = 1;  // planes
  put16(file, 66, width);
  put16(file, 68, 1);
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      file.push_back(0xC1);
      file.push_back(sample_pixel(x, y));
    }
  }
  file.push_back(12);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) file.push_back(static_cast<std::uint8_t>(i));
  }
  std::FILE* out = std::fopen(argv[1], "wb");
  if (out == nullptr) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(file.data(), 1, file.size(), out) == file.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(argv[1]);
    return 1;
  }
  return 0;
}
