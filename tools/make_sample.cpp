// Writes the bundled sample pictures into a folder: 320 x 200, 8-bit,
// one-plane PCX files whose palette is the gray ramp in index order, each with
// structure that blur, sharpen and edge kernels visibly change, written by
// the tests' fixture writer: every pixel its own count-and-value pair,
// independently of the programs' encoder. Nothing random: the noise comes from a fixed-seed generator. The
// circles, the radial background, the zone plate and the star are worked out
// in integers, so that every processor and compiler writes the same bytes.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/pcx_fixture.hpp"

namespace {

constexpr int width = 320;
constexpr int height = 200;

int clamp_gray(int value) { return std::clamp(value, 0, 255); }

// The squared distance of (x, y) from (cx, cy).
int distance2(int x, int y, int cx, int cy) { return (x - cx) * (x - cx) + (y - cy) * (y - cy); }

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

// The integer nearest to 0.8 x sqrt(d2): the largest m with m - 1/2 <= 0.8 x
// sqrt(d2), that is 25 (2m - 1)^2 <= 64 d2. It is never a tie: 64 d2 is even.
int nearest_four_fifths_root(int d2) {
  int m = 0;
  while (25 * (2 * m + 1) * (2 * m + 1) <= 64 * d2) ++m;
  return m;
}

// shapes: flat shapes of different grays on a soft radial background, 200
// less 0.8 x the distance from the centre.
int shapes_pixel(int x, int y) {
  int value = clamp_gray(200 - nearest_four_fifths_root(distance2(x, y, 160, 100)));
  if (distance2(x, y, 70, 70) < 45 * 45) value = 240;
  if (distance2(x, y, 70, 70) < 20 * 20) value = 60;
  if (x >= 140 && x < 210 && y >= 30 && y < 170) value = 90;
  // A triangle: apex at (265, 25), base from (225, 175) to (305, 175).
  if (y >= 25 && y < 175 && std::abs(x - 265) * 150 <= (y - 25) * 40) value = 170;
  if (y >= 180 && y < 190) value = x < 160 ? 10 : 250;
  return value;
}

// 127.5 + 127.5 cos(k degrees) rounded, for k = 0 .. 90.
constexpr std::uint8_t zone_quarter[91] = {
    255, 255, 255, 255, 255, 255, 254, 254, 254, 253, 253, 253, 252, 252, 251, 251, 250, 249, 249, 248, 247, 247, 246,
    245, 244, 243, 242, 241, 240, 239, 238, 237, 236, 234, 233, 232, 231, 229, 228, 227, 225, 224, 222, 221, 219, 218,
    216, 214, 213, 211, 209, 208, 206, 204, 202, 201, 199, 197, 195, 193, 191, 189, 187, 185, 183, 181, 179, 177, 175,
    173, 171, 169, 167, 165, 163, 160, 158, 156, 154, 152, 150, 147, 145, 143, 141, 139, 136, 134, 132, 130, 128};
// At 90 and 270 degrees the value is exactly 127.5. The pictures have always
// had 128 there but on these rings, where they have 127.
constexpr int rings_at_127[] = {1170, 2250, 3690, 5850, 8010, 10890, 11250, 12330, 13410};

// The zone plate's gray at r2 degrees: 127.5 + 127.5 cos(r2 degrees), rounded.
int zone_gray(int r2) {
  const int k = r2 % 360;
  if (k == 90 || k == 270) {
    return std::find(std::begin(rings_at_127), std::end(rings_at_127), r2) != std::end(rings_at_127) ? 127 : 128;
  }
  if (k < 90) return zone_quarter[k];
  if (k < 180) return 255 - zone_quarter[180 - k];
  if (k < 270) return 255 - zone_quarter[k - 180];
  return zone_quarter[360 - k];
}

// Which of the 24 wedges of 15 degrees, counted from 0 degrees, holds the
// direction (u, v) (angles counted from the u axis towards the v axis); a
// direction on a wedge's edge belongs to the wedge it starts. The edges at
// 15, 30, 60 and 75 degrees have irrational slopes and pass through no whole
// point: tan 15 = 2 - sqrt 3, tan 30 = 1 / sqrt 3, tan 60 = sqrt 3 and
// tan 75 = 2 + sqrt 3, compared with squares.
int wedge_of(int u, int v) {
  if (u == 0 && v == 0) return 0;
  // Turn the direction by quarter turns into a > 0, b >= 0.
  int quarter = 0;
  int a = u, b = v;
  while (!(a > 0 && b >= 0)) {
    const int turned = a;
    a = b;
    b = -turned;
    ++quarter;
  }
  int wedge = 0;
  if (2 * a - b <= 0 || 3 * a * a >= (2 * a - b) * (2 * a - b)) ++wedge;  // from 15 degrees
  if (a * a <= 3 * b * b) ++wedge;                                        // from 30
  if (a <= b) ++wedge;                                                    // from 45
  if (3 * a * a <= b * b) ++wedge;                                        // from 60
  if (b - 2 * a >= 0 && (b - 2 * a) * (b - 2 * a) >= 3 * a * a) ++wedge;  // from 75
  return 6 * quarter + wedge;
}

// detail: a zone plate (rings whose spacing shrinks outwards) on the left and
// a star of 24 alternating wedges on the right.
int detail_pixel(int x, int y) {
  if (x < 160) return zone_gray(distance2(x, y, 80, 100));
  if (distance2(x, y, 240, 100) > 75 * 75) return 128;
  // The wedges count from the direction pointing left, (-1, 0).
  return wedge_of(240 - x, 100 - y) % 2 == 0 ? 230 : 25;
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
  if (distance2(x, y, 110, 100) < 55 * 55) value = 200;
  if (x >= 210 && x < 260 && y >= 20 && y < 180) value = 60;
  value += noise.next(40);
  const int speck = noise.next(100);
  if (speck == 100) value = 255;
  if (speck == -100) value = 0;
  return clamp_gray(value);
}

// The samples' header also holds the picture's size in its resolution fields,
// and palette interpretation 1.
template <class PixelFunction>
testing_pcx::Bytes sample_file(PixelFunction pixel) {
  testing_pcx::Header header;
  header.horizontal_dpi = width;
  header.vertical_dpi = height;
  header.palette_interpretation = 1;
  return testing_pcx::picture(pixel, header);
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
      write_file(folder + "/gray-ramp.pcx", sample_file(gray_ramp_pixel)) &&
      write_file(folder + "/shapes.pcx", sample_file(shapes_pixel)) &&
      write_file(folder + "/detail.pcx", sample_file(detail_pixel)) &&
      write_file(folder + "/noise.pcx", sample_file([&](int x, int y) { return noise_pixel(x, y, noise); }));
  return written ? 0 : 1;
}
