// Writes the bundled sample pictures into a folder: 320 x 200, 8-bit,
// one-plane PCX files whose palette is the gray ramp in index order, each with
// structure that blur, sharpen and edge kernels visibly change. Every pixel is
// encoded as its own count-and-value pair, independently of the programs'
// encoder. Nothing random: the noise comes from a fixed-seed generator, so the
// pictures are the same on every build.

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int width = 320;
constexpr int height = 200;
constexpr double pi = 3.14159265358979323846;

int clamp_gray(double value) {
  const long rounded = std::lround(value);
  return rounded < 0 ? 0 : rounded > 255 ? 255 : static_cast<int>(rounded);
}

// gray-ramp: ramps, a bright disc, a dark square, a checkerboard strip and thin lines.
int gray_ramp_pixel(int x, int y) {
  // A horizontal ramp in the top half and a vertical one in the bottom half.
  int value = y < 100 ? x * 255 / (width - 1) : (y - 100) * 255 / 99;
  const int dx = x - 80, dy = y - 60;
  if (dx * dx + dy * dy < 30 * 30) value = 230;
  if (x >= 200 && x < 260 && y >= 30 && y < 90) value = 20;
  if (y >= 120 && y < 150 && x >= 20 && x < 140) value = ((x / 2 + y / 2) % 2) != 0 ? 200 : 40;
  if (x >= 180 && x < 300 && y >= 120 && y < 180 && x % 6 == 0) value = 255;
  return value;
}

// shapes: flat shapes of different grays on a soft radial background.
int shapes_pixel(int x, int y) {
  const double r = std::hypot(x - 160.0, y - 100.0);
  int value = clamp_gray(200.0 - r * 0.8);
  if (std::hypot(x - 70.0, y - 70.0) < 45.0) value = 240;
  if (std::hypot(x - 70.0, y - 70.0) < 20.0) value = 60;
  if (x >= 140 && x < 210 && y >= 30 && y < 170) value = 90;
  // A triangle: apex at (265, 25), base from (225, 175) to (305, 175).
  if (y >= 25 && y < 175 && std::abs(x - 265) * 150 <= (y - 25) * 40) value = 170;
  if (y >= 180 && y < 190) value = x < 160 ? 10 : 250;
  return value;
}

// detail: a zone plate (rings whose spacing shrinks outwards) on the left and
// a star of 24 alternating wedges on the right.
int detail_pixel(int x, int y) {
  if (x < 160) {
    const double r2 = (x - 80.0) * (x - 80.0) + (y - 100.0) * (y - 100.0);
    return clamp_gray(127.5 + 127.5 * std::cos(pi * r2 / 180.0));
  }
  const double angle = std::atan2(y - 100.0, x - 240.0);
  const int wedge = static_cast<int>(std::floor((angle + pi) / (2.0 * pi) * 24.0));
  if (std::hypot(x - 240.0, y - 100.0) > 75.0) return 128;
  return wedge % 2 == 0 ? 230 : 25;
}

// A fixed-seed generator for the noise: 32-bit xorshift.
struct Noise {
  std::uint32_t state = 2463534242u;
  int next(int spread) {
    state ^= state << 13;
    state ^= state >> 17;
    state ^= state << 5;
    return static_cast<int>(state % static_cast<std::uint32_t>(2 * spread + 1)) - spread;
  }
};

// noise: a diagonal gradient with a disc and a bar, under uniform noise of
// +-40 and a sprinkle of black and white specks.
int noise_pixel(int x, int y, Noise& noise) {
  int value = 40 + (x + y) * 170 / (width + height);
  if (std::hypot(x - 110.0, y - 100.0) < 55.0) value = 200;
  if (x >= 210 && x < 260 && y >= 20 && y < 180) value = 60;
  value += noise.next(40);
  const int speck = noise.next(100);
  if (speck == 100) value = 255;
  if (speck == -100) value = 0;
  return clamp_gray(value);
}

void put16(std::vector<std::uint8_t>& out, std::size_t at, int value) {
  out[at] = static_cast<std::uint8_t>(value & 0xFF);
  out[at + 1] = static_cast<std::uint8_t>(value >> 8);
}

template <class PixelFunction>
std::vector<std::uint8_t> encode_picture(PixelFunction pixel) {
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
      file.push_back(static_cast<std::uint8_t>(pixel(x, y)));
    }
  }
  file.push_back(12);
  for (int i = 0; i < 256; ++i) {
    for (int c = 0; c < 3; ++c) file.push_back(static_cast<std::uint8_t>(i));
  }
  return file;
}

bool write_file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
  std::FILE* out = std::fopen(name.c_str(), "wb");
  if (out == nullptr) {
    std::perror(name.c_str());
    return false;
  }
  const bool written = std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
  if (std::fclose(out) != 0 || !written) {
    std::perror(name.c_str());
    return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_sample FOLDER\n");
    return 2;
  }
  const std::string folder = argv[1];
  Noise noise;
  const bool written =
      write_file(folder + "/gray-ramp.pcx", encode_picture(gray_ramp_pixel)) &&
      write_file(folder + "/shapes.pcx", encode_picture(shapes_pixel)) &&
      write_file(folder + "/detail.pcx", encode_picture(detail_pixel)) &&
      write_file(folder + "/noise.pcx", encode_picture([&](int x, int y) { return noise_pixel(x, y, noise); }));
  return written ? 0 : 1;
}
