// Writes a fixture picture for the shell tests with the tests' PCX writer:
// 320 x 200, its left half colour index LEFT and its right half RIGHT, the
// palette the gray ramp (or black with --black), with single colours set by
// --colour and the header's first byte by --manufacturer. Options apply in
// their order, so a --colour after --black holds.
//
//   make_pcx_fixture FILE [--halves LEFT RIGHT] [--black] [--colour INDEX R G B]... [--manufacturer N]

#include <array>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "support/pcx_fixture.hpp"

namespace {

int usage() {
  std::fprintf(stderr,
               "usage: make_pcx_fixture FILE [--halves LEFT RIGHT] [--black] [--colour INDEX R G B]... "
               "[--manufacturer N]\n");
  return 2;
}

// A byte value 0..255 written in decimal.
bool parse_byte(const char* text, std::uint8_t& value) {
  const std::string_view digits(text);
  unsigned number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  if (error != std::errc() || end != digits.data() + digits.size() || number > 255) return false;
  value = static_cast<std::uint8_t>(number);
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return usage();
  testing_pcx::Header header;
  std::uint8_t left = 0, right = 0;
  std::array<std::uint8_t, 768> palette{};
  for (std::size_t i = 0; i < palette.size(); ++i) palette[i] = static_cast<std::uint8_t>(i / 3);
  for (int at = 2; at < argc; ++at) {
    const std::string_view option = argv[at];
    const int left_over = argc - at - 1;
    if (option == "--halves" && left_over >= 2) {
      if (!parse_byte(argv[at + 1], left) || !parse_byte(argv[at + 2], right)) return usage();
      at += 2;
    } else if (option == "--black") {
      palette.fill(0);
    } else if (option == "--colour" && left_over >= 4) {
      std::uint8_t index = 0;
      if (!parse_byte(argv[at + 1], index)) return usage();
      for (int c = 0; c < 3; ++c) {
        if (!parse_byte(argv[at + 2 + c], palette[static_cast<std::size_t>(index) * 3 + static_cast<std::size_t>(c)]))
          return usage();
      }
      at += 4;
    } else if (option == "--manufacturer" && left_over >= 1) {
      if (!parse_byte(argv[at + 1], header.manufacturer)) return usage();
      at += 1;
    } else {
      return usage();
    }
  }
  std::vector<std::uint8_t> pixels(320 * 200);
  for (std::size_t i = 0; i < pixels.size(); ++i) pixels[i] = i % 320 < 160 ? left : right;
  const testing_pcx::Bytes file =
      testing_pcx::file_of(header, testing_pcx::encode_pairs(pixels), testing_pcx::palette_trailer(palette));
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
