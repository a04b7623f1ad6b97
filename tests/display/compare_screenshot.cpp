// Compares a screenshot of the window with the Screen it should show.
//
//   compare_screenshot SHOT.ppm EXPECTED.ppm [BELOW.ppm]
//
// EXPECTED is the 320 x 200 picture as a PCX reader gives it (each colour
// component the file's 6-bit value times 4). The window shows a component as
// a VGA monitor does, v << 2 | v >> 4 of the 6-bit value, which is c | c >> 6
// of the file's c. The picture fills the largest 4:3 area in the middle of the
// shot, with black bars beside it; each Screen pixel is looked up at the
// centre of its block and every bar pixel must be black. With BELOW, the
// shot is taken during a sweep: the rows above one boundary must show
// EXPECTED and the rows from it down BELOW, with rows of each kind that the
// other picture does not have. Exit status 0 when all match, 1 when not, 2
// when a file cannot be read.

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

struct Placement {
  int left = 0, top = 0, width = 0, height = 0;
};

// The pixels of Screen row `y` that the shot does not show as in `expected`,
// each reported through `report`.
template <class Report>
int wrong_in_row(const Image& shot, const Placement& at, const Image& expected, int y, Report&& report) {
  int wrong = 0;
  for (int x = 0; x < 320; ++x) {
    const int sx = at.left + static_cast<int>((x + 0.5) * at.width / 320);
    const int sy = at.top + static_cast<int>((y + 0.5) * at.height / 200);
    const std::uint32_t want = shown(expected.at(x, y));
    if (shot.at(sx, sy) != want) {
      ++wrong;
      std::ostringstream message;
      message << "pixel " << x << ',' << y << " shows " << std::hex << shot.at(sx, sy) << ", expected " << want;
      report(message.str());
    }
  }
  return wrong;
}

// The rows of a sweep: the first rows show `above`, the rest `below`.
int check_sweep(const Image& shot, const Placement& at, const Image& above, const Image& below) {
  const auto quiet = [](const std::string&) {};
  int boundary = 0;
  while (boundary < 200 && wrong_in_row(shot, at, above, boundary, quiet) == 0) ++boundary;
  int wrong = 0;
  for (int y = boundary; y < 200; ++y) {
    if (wrong_in_row(shot, at, below, y, quiet) != 0) {
      if (++wrong <= 5) std::cerr << "row " << y << " is neither the picture above nor the one below\n";
    }
  }
  bool only_above = false, only_below = false;
  for (int y = 0; y < 200; ++y) {
    const bool differ = wrong_in_row(shot, at, y < boundary ? below : above, y, quiet) != 0;
    (y < boundary ? only_above : only_below) |= differ;
  }
  std::cerr << "boundary at row " << boundary << "\n";
  if (!only_above || !only_below) {
    std::cerr << "the shot shows one picture only\n";
    ++wrong;
  }
  return wrong;
}

}  // namespace

int main(int argc, char** argv) {
  Image shot, expected, below;
  if ((argc != 3 && argc != 4) || !read_ppm(argv[1], shot) || !read_ppm(argv[2], expected) || expected.width != 320 ||
      expected.height != 200 ||
      (argc == 4 && (!read_ppm(argv[3], below) || below.width != 320 || below.height != 200))) {
    std::cerr << "usage: compare_screenshot SHOT.ppm EXPECTED.ppm [BELOW.ppm] (320 x 200)\n";
    return 2;
  }
  Placement at{0, 0, shot.width, shot.height};
  if (shot.width * 3 > shot.height * 4) {
    at.width = shot.height * 4 / 3;
    at.left = (shot.width - at.width) / 2;
  } else {
    at.height = shot.width * 3 / 4;
    at.top = (shot.height - at.height) / 2;
  }

  int wrong = 0;
  const auto report = [&](const std::string& what) {
    if (++wrong <= 5) std::cerr << what << '\n';
  };
  if (argc == 4) {
    wrong += check_sweep(shot, at, expected, below);
  } else {
    for (int y = 0; y < 200; ++y) wrong_in_row(shot, at, expected, y, report);
  }
  for (int y = 0; y < shot.height; ++y) {
    for (int x = 0; x < shot.width; ++x) {
      const bool in_picture = x >= at.left && x < at.left + at.width && y >= at.top && y < at.top + at.height;
      if (!in_picture && shot.at(x, y) != 0)
        report("bar pixel " + std::to_string(x) + "," + std::to_string(y) + " not black");
    }
  }
  std::cerr << shot.width << " x " << shot.height << " shot, picture " << at.width << " x " << at.height << " at "
            << at.left << "," << at.top << ": " << wrong << " wrong\n";
  return wrong == 0 ? 0 : 1;
}
