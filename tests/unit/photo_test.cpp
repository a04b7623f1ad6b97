/*
 * Checks how a PAM picture (P7) is refused or read, and how its samples become gray levels.
 * Pictures are built in memory as a text header followed by raster bytes. Refusals are compared by
 * their exact message, and an empty message means the picture was read. The gray tests skip the
 * reader and pass rows straight to the fitting code.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "photo/fit_picture.hpp"
#include "photo/gray_fit.hpp"
#include "photo/pam_reader.hpp"

namespace convolver {
namespace {

using Bytes = std::vector<std::uint8_t>;

// The raster length is given apart from the header, so a case can hold fewer bytes than its header
// promises.
Bytes pam(const std::string& header, std::size_t raster_bytes, std::uint8_t sample = 0) {
  Bytes bytes(header.begin(), header.end());
  bytes.insert(bytes.end(), raster_bytes, sample);
  return bytes;
}

TEST(PamReader, RefusesWhatIsNoPictureToFit) {
  const struct {
    std::string header;
    std::size_t raster;
    std::string problem;
  } cases[] = {
      {"P6\n1 1\n255\n", 3, "not a PAM picture (P7)"},
      {"P7", 0, "not a PAM picture (P7)"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\n", 1, "the PAM header has no end (ENDHDR)"},
      {"P7\nWIDTH one\nENDHDR\n", 0, "the PAM header's WIDTH is no number"},
      {"P7\nWIDTH 1 2\nENDHDR\n", 0, "the PAM header's WIDTH is no number"},
      {"P7\nWIDTH 0\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n", 0,
       "the picture is 0 x 1 pixels; each side must be from 1 to 16777216"},
      {"P7\nWIDTH 16777217\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n", 0,
       "the picture is 16777217 x 1 pixels; each side must be from 1 to 16777216"},
      {"P7\nWIDTH 99999999999999999999\nHEIGHT 1\nDEPTH 1\nMAXVAL 255\nENDHDR\n", 0,
       "the PAM header's WIDTH is no number"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 5\nMAXVAL 255\nENDHDR\n", 5, "the picture has 5 samples a pixel, not 1 to 4"},
      {"P7\nWIDTH 1\nHEIGHT 1\nDEPTH 1\nMAXVAL 65536\nENDHDR\n", 2,
       "the picture's maximum sample 65536 is not 1 to 65535"},
      {"P7\nWIDTH 4\nHEIGHT 3\nDEPTH 3\nMAXVAL 65535\nENDHDR\n", 71, "the picture is cut short"},
      {"P7\nWIDTH 16777216\nHEIGHT 16777216\nDEPTH 4\nMAXVAL 65535\nENDHDR\n", 10, "the picture is cut short"},
  };
  // The 4 x 3 picture needs 4 * 3 * 3 samples of two bytes, 72 in all, so 71 is one short. The
  // largest sides allowed promise 2^51 bytes with 10 present. The twenty-digit width does not fit
  // in 64 bits, hence "no number" rather than a size out of range.
  for (const auto& c : cases) {
    EXPECT_EQ(read_pam(pam(c.header, c.raster)).problem, c.problem) << c.header;
    // The conversion must pass on the reader's message unchanged.
    EXPECT_EQ(pcx_of_pam(pam(c.header, c.raster)).problem, c.problem) << c.header;
  }
}

TEST(PamReader, ReadsSamplesOfOneAndTwoBytes) {
  // The picture's samples stay in the file's bytes, which must outlive it.
  const Bytes file{'P',  '7',  '\n', '#', ' ', 'x', '\n', 'T', 'U',  'P',  'L',  'T',  'Y',  'P',  'E', ' ', 'R', 'G',
                   'B',  '\n', 'W',  'I', 'D', 'T', 'H',  ' ', '2',  '\n', 'H',  'E',  'I',  'G',  'H', 'T', ' ', '1',
                   '\n', 'D',  'E',  'P', 'T', 'H', ' ',  '1', '\n', 'M',  'A',  'X',  'V',  'A',  'L', ' ', '1', '0',
                   '0',  '0',  '\n', 'E', 'N', 'D', 'H',  'D', 'R',  '\n', 0x03, 0xE8, 0x01, 0x02, 0x7F};
  const auto reading = read_pam(file);
  ASSERT_EQ(reading.problem, "");
  // Two pixels of one sample each. A maxval of 1000 needs two bytes a sample, high byte first:
  // 0x03 0xE8 is 1000. The final 0x7F lies behind the raster and is ignored.
  std::vector<std::uint16_t> samples(2);
  pam_row(reading.picture, 0, samples);
  EXPECT_EQ(samples, (std::vector<std::uint16_t>{1000, 0x0102}));
}

TEST(GrayFit, OnePixelCoversTheScreenAndLevelsKeepTheirRange) {
  GrayFit fit(1, 1);
  const std::uint8_t level = 201;
  // The picture's only row, added before the levels are read.
  fit.add_row(std::span(&level, 1));
  for (const auto value : fit.levels()) ASSERT_EQ(value, 201);

  // Gray at maxval 1 (a bitmap) and 65535, and a sample above its maxval held at the maxval.
  std::vector<std::uint8_t> levels(3);
  const std::vector<std::uint16_t> bits{0, 1, 7};
  // With maxval 1, the 7 is held at 1 and so gives 255.
  gray_row(bits, {1, 1}, levels);
  EXPECT_EQ(levels, (std::vector<std::uint8_t>{0, 255, 255}));
  const std::vector<std::uint16_t> wide{0, 32767, 65535};
  // 32767 * 255 / 65535 is just under 127.5, so the middle level is 127.
  gray_row(wide, {1, 65535}, levels);
  EXPECT_EQ(levels, (std::vector<std::uint8_t>{0, 127, 255}));
}

}  // namespace
}  // namespace convolver
