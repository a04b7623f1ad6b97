// Compares a screenshot of the window with the Screen it should show.
//
//   compare_screenshot SHOT.ppm EXPECTED.ppm
//
// EXPECTED is the 320 x 200 picture as a PCX reader gives it (each colour
// component the file's 6-bit value times 4). The window shows a component as
// a VGA monitor does, v << 2 | v >> 4 of the 6-bit value, which is c | c >> 6
// of the file's c. The picture fills the largest 4:3 area in the middle of the
// shot, with black bars beside it; each Screen pixel is looked up at the
// centre of its block and every bar pixel must be black. Exit status 0 when
// all match, 1 when not, 2 when a file cannot be read.

#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace {

struct Image {
  int width = 0, height = 0;
  std::vector<std::uint8_t> rgb;
  std::uint32_t at(int x, int y) const {
    const std::size_t i =
        3 * (static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x));
    return std::uint32_t{rgb[i]} << 16 | std::uint32_t{rgb[i + 1]} << 8 | rgb[i + 2];
  }
};

// The next header field, past comments (ImageMagick puts the window's name in one).
std::string header_field(std::istream& in) {
  std::string field;
  while (in >> field && field[0] == '#') std::getline(in, field);
  return field;
}

// Reads a binary PPM (P6, maximum 255) as ImageMagick writes it.
bool read_ppm(const char* path, Image& image) {
  std::ifstream in(path, std::ios::binary);
  if (header_field(in) != "P6") return false;
  image.width = std::atoi(header_field(in).c_str());
  image.height = std::atoi(header_field(in).c_str());
  if (header_field(in) != "255" || image.width <= 0 || image.height <= 0) return false;
  in.get();
  image.rgb.assign(std::istreambuf_iterator<char>(in), {});
  return image.rgb.size() == 3 * static_cast<std::size_t>(image.width) * static_cast<std::size_t>(image.height);
}

std::uint32_t shown(std::uint32_t file_rgb) { return file_rgb | (file_rgb >> 6 & 0x030303); }

}  // namespace

int main(int argc, char** argv) {
  Image shot, expected;
  if (argc != 3 || !read_ppm(argv[1], shot) || !read_ppm(argv[2], expected) || expected.width != 320 ||
      expected.height != 200) {
    std::cerr << "usage: compare_screenshot SHOT.ppm EXPECTED.ppm (320 x 200)\n";
    return 2;
  }
  int left = 0, top = 0, width = shot.width, height = shot.height;
  if (shot.width * 3 > shot.height * 4) {
    width = shot.height * 4 / 3;
    left = (shot.width - width) / 2;
  } else {
    height = shot.width * 3 / 4;
    top = (shot.height - height) / 2;
  }

  int wrong = 0;
  const auto report = [&](const std::string& what) {
    if (++wrong <= 5) std::cerr << what << '\n';
  };
  for (int y = 0; y < 200; ++y) {
    for (int x = 0; x < 320; ++x) {
      const int sx = left + static_cast<int>((x + 0.5) * width / 320);
      const int sy = top + static_cast<int>((y + 0.5) * height / 200);
      const std::uint32_t want = shown(expected.at(x, y));
      if (shot.at(sx, sy) != want) {
        std::ostringstream message;
        message << std::hex << "pixel " << std::dec << x << ',' << y << " shows " << std::hex << shot.at(sx, sy)
                << ", expected " << want;
        report(message.str());
      }
    }
  }
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const bool in_picture = x >= left && x < left + width && y >= top && y < top + height;
      if (!in_picture && shot.at(x, y) != 0)
        report("bar pixel " + std::to_string(x) + "," + std::to_string(y) + " not black");
    }
  }
  std::cerr << shot.width << " x " << shot.height << " shot, picture " << width << " x " << height << " at " << left
            << "," << top << ": " << wrong << " wrong pixels\n";
  return wrong == 0 ? 0 : 1;
}
