/*
 * Loads PCX files built in memory, written to disk or standing in as special files, and compares
 * the returned statuses and the screen's pixels with values worked out by hand or by a second,
 * simpler expansion of the codes. The Kit fixture puts a machine of its own in mode 13h for each
 * test; a file becomes a KitPicture, file_to_display decodes it into the machine's screen, and
 * get_pixel reads the result back. A load writes only the pixels it decodes and leaves the others,
 * so tests that load repeatedly refill the screen or check pixels whose earlier value is known. A
 * work buffer lent to the machine is handed back before its vector goes away.
 */
#include "dos/kit.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "dos/machine.hpp"
#include "dos/video.hpp"
#include "run/load.hpp"
#include "support/pcx_fixture.hpp"
#include "support/pcx_statuses.hpp"
#include "support/scratch_directory.hpp"

namespace convolver {
namespace {

using testing_pcx::Bytes;
using testing_pcx::file_of;
using testing_pcx::Header;

// No video mode is set on this fresh machine: reading a palette works without one, whereas
// file_to_display answers wrong_mode once the machine is in text mode.
KitStatus palette_of(const Bytes& file, Palette& palette) {
  Machine machine;
  KitPicture picture = picture_in_memory(file);
  return palette_from_file(machine, display_type_vga_320x200x256, picture, palette);
}

class Kit : public ::testing::Test {
 protected:
  Machine machine;

  // A return of 0 means the mode was not set. The fatal assertion then keeps the test body from
  // running, so nothing is decoded in a wrong mode.
  void SetUp() override { ASSERT_NE(set_video_mode(machine, video_mode_13h), 0); }
  void TearDown() override { set_video_mode(machine, video_mode_startup); }

  // Decodes on top of whatever the screen holds. A second call in the same test therefore still
  // shows the first picture wherever the second writes nothing.
  KitStatus decode(const Bytes& file) {
    KitPicture picture = picture_in_memory(file);
    return file_to_display(machine, picture, 0, 0, 0);
  }
  int pixel(int x, int y) const { return get_pixel(machine.video, x, y); }
};

TEST(Palette, MarkerTwelveScalesToSixBitsAndTenKeepsTheValues) {
  Bytes trailer = testing_pcx::gray_trailer(12);
  // Byte 0 of the trailer is the marker and colour n starts at byte 1 + 3n, so colour 1 takes
  // bytes 4 to 6. With marker 12 each value loses its two low bits: 255 / 4 = 63, 128 / 4 = 32, 4
  // / 4 = 1.
  trailer[4] = 255, trailer[5] = 128, trailer[6] = 4;  // colour 1
  Palette palette{};
  ASSERT_EQ(palette_of(file_of(Header{}, {}, trailer), palette), KitStatus::ok);
  EXPECT_EQ(palette[1], (Rgb{63, 32, 1}));
  EXPECT_EQ(palette[255], (Rgb{63, 63, 63}));
  // Gray level 3 is the largest that still scales to 0.
  EXPECT_EQ(palette[3], (Rgb{0, 0, 0}));

  trailer[0] = 10;
  ASSERT_EQ(palette_of(file_of(Header{}, {}, trailer), palette), KitStatus::ok);
  EXPECT_EQ(palette[1], (Rgb{255, 128, 4}));
}

TEST(Palette, FailuresInTheOrderOfTheChecks) {
  Header old_version;
  old_version.version = 3;
  Bytes no_marker = file_of(Header{}, {});
  // The trailer is 769 bytes, a marker and 256 colours of three bytes, so the marker is found by
  // counting back from the end of the file.
  no_marker[no_marker.size() - 769] = 0;
  struct Case {
    const char* name;
    Bytes file;
    KitStatus status;
  };
  // 127 bytes is one short of a header, and 768 bytes one short of a trailer. The last two files
  // have a complete header, which is why they fail with no_palette and not with read_error.
  const std::vector<Case> cases = {
      {"empty", {}, KitStatus::read_error},
      {"127 bytes", Bytes(127, 10), KitStatus::read_error},
      {"version 3", file_of(old_version, {}), KitStatus::wrong_version},
      {"marker 0", no_marker, KitStatus::no_palette},
      {"header only", testing_pcx::header_bytes(Header{}), KitStatus::no_palette},
      {"768 bytes",
       [] {
         Bytes b = testing_pcx::header_bytes(Header{});
         b.resize(768);
         return b;
       }(),
       KitStatus::no_palette},
  };
  for (const Case& c : cases) {
    Palette palette{};
    EXPECT_EQ(palette_of(c.file, palette), c.status) << c.name;
    // A failed load must leave the caller's palette as it was, here still zero, so that no
    // half-read colours get out.
    EXPECT_EQ(palette, Palette{}) << c.name;
  }
  // The manufacturer, bits and planes are not looked at here.
  Header other;
  other.manufacturer = 0;
  other.planes = 4;
  other.bits_per_pixel = 1;
  Palette palette{};
  EXPECT_EQ(palette_of(file_of(other, {}), palette), KitStatus::ok);
}

TEST_F(Kit, PictureChecksInOrder) {
  Header not_pcx, planes, bits;
  // This header is wrong in two ways, manufacturer and planes. Getting not_pcx shows that the
  // manufacturer is checked before the layout.
  not_pcx.manufacturer = 0;
  not_pcx.planes = 3;
  planes.planes = 3;
  bits.bits_per_pixel = 1;
  bits.planes = 4;
  EXPECT_EQ(decode(Bytes(127, 10)), KitStatus::read_error);
  EXPECT_EQ(decode(file_of(not_pcx, {0xC5, 9})), KitStatus::not_pcx);
  EXPECT_EQ(decode(file_of(planes, {0xC5, 9})), KitStatus::unsupported_layout);
  EXPECT_EQ(decode(file_of(bits, {0xC5, 9})), KitStatus::unsupported_layout);
  // None of the refused files may have drawn its run of 9s: the checks come before the first pixel
  // is written.
  EXPECT_EQ(pixel(0, 0), 0);
  // A plane count of 0 is accepted like 1. The code 0xC5 is a run of 0xC5 & 0x3F = 5 pixels, so
  // column 4 is the last one it fills.
  Header zero_planes;
  zero_planes.planes = 0;
  EXPECT_EQ(decode(file_of(zero_planes, {0xC5, 9})), KitStatus::ok);
  EXPECT_EQ(pixel(4, 0), 9);

  // The file is a good one, so the status can only come from the mode the machine is in.
  set_text_mode(machine.video);
  EXPECT_EQ(decode(file_of(Header{}, {0xC5, 9})), KitStatus::wrong_mode);
}

TEST_F(Kit, SmallPictureSitsTopLeftOnColourZero) {
  Header small;
  small.xmax = 99;
  small.ymax = 49;
  small.bytes_per_line = 100;
  EXPECT_EQ(decode(file_of(small, testing_pcx::encode_pairs(Bytes(100 * 50, 77)))), KitStatus::ok);
  EXPECT_EQ(pixel(0, 0), 77);
  EXPECT_EQ(pixel(99, 49), 77);
  // The first column to the right of the picture and the first row below it keep the 0 of the
  // blank screen. The trailer behind the image data must not spill into them either.
  EXPECT_EQ(pixel(100, 0), 0);
  EXPECT_EQ(pixel(0, 50), 0);
}

TEST_F(Kit, WideLinesAreCutAndTheirPaddingDropped) {
  // 321 wide with 322 bytes per line: columns 320 and 321 are dropped.
  Header wide;
  // The width is xmax - xmin + 1, so 320 gives 321 columns.
  wide.xmax = 320;
  wide.bytes_per_line = 322;
  Bytes lines;
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 322; ++x) lines.push_back(static_cast<std::uint8_t>(x < 320 ? y : 250));
  EXPECT_EQ(decode(file_of(wide, testing_pcx::encode_pairs(lines))), KitStatus::ok);
  // Each row holds its own number and the dropped columns hold 250. If the two surplus bytes were
  // not consumed with their line, row 1 would start two pixels late and the last column would soon
  // show a wrong value.
  for (int y = 0; y < 200; ++y) ASSERT_EQ(pixel(319, y), y);
}

TEST_F(Kit, RunsGoOnAcrossLineEnds) {
  Header narrow;
  narrow.xmax = 3;
  narrow.ymax = 2;
  narrow.bytes_per_line = 4;
  // A run of 6 fills line 0 and half of line 1; 0xC0 repeats nothing.
  EXPECT_EQ(decode(file_of(narrow, {0xC6, 8, 0xC0, 99, 1, 2, 0xC4, 3})), KitStatus::ok);
  const std::vector<int> expected = {8, 8, 8, 8, 8, 8, 1, 2, 3, 3, 3, 3};
  for (int i = 0; i < 12; ++i) EXPECT_EQ(pixel(i % 4, i / 4), expected[static_cast<std::size_t>(i)]) << i;
}

TEST_F(Kit, LargePictureShowsItsTopLeftAndStopsAfterRow199) {
  Header large;
  large.xmax = 639;
  large.ymax = 399;
  large.bytes_per_line = 640;
  Bytes lines;
  // Only 200 of the 400 lines the header announces are supplied. The right half of each is 255,
  // which would show up if columns from 320 on were not dropped.
  for (int y = 0; y < 200; ++y)
    for (int x = 0; x < 640; ++x) lines.push_back(static_cast<std::uint8_t>(x < 320 ? x % 200 : 255));
  Bytes data = testing_pcx::encode_pairs(lines);
  // Row 200 onwards would be garbage; decoding must not read it.
  data.insert(data.end(), {0xFF, 250});
  ASSERT_EQ(decode(file_of(large, data)), KitStatus::ok);
  // 319 % 200 is 119, a value found neither in the dropped half nor in the garbage run.
  EXPECT_EQ(pixel(319, 199), 319 % 200);
}

TEST_F(Kit, ShortDataReadsOnThroughTheTrailerAndEndsAtTheFileEnd) {
  // No image data at all: the trailer bytes are decoded as image data.
  const Bytes file = file_of(Header{}, {});
  ASSERT_EQ(decode(file), KitStatus::ok);
  EXPECT_EQ(pixel(0, 0), 12);  // the marker
  // The byte after the marker is the red of colour 0, a gray of 0.
  EXPECT_EQ(pixel(1, 0), 0);
  // A count byte as the file's last byte ends the decoding.
  Bytes dangling = testing_pcx::header_bytes(Header{});
  dangling.insert(dangling.end(), {5, 6, 0xC9});
  ASSERT_EQ(decode(dangling), KitStatus::ok);
  EXPECT_EQ(pixel(1, 0), 6);
  // The count byte 0xC9 has no value byte behind it, so it draws nothing. The load before left
  // colour 0's green, also 0, in this pixel, and it must still be there.
  EXPECT_EQ(pixel(2, 0), 0);
}

TEST_F(Kit, BytesPerLineZeroKeepsEverythingOnRowZero) {
  Header endless;
  endless.bytes_per_line = 0;
  Bytes data = testing_pcx::encode_pairs(Bytes(1000, 40));
  EXPECT_EQ(decode(file_of(endless, data)), KitStatus::ok);
  // 1000 pixels go to a line that never ends: the first 320 are shown, and the rest are dropped
  // without ever reaching row 1.
  EXPECT_EQ(pixel(319, 0), 40);
  EXPECT_EQ(pixel(0, 1), 0);

  // Runs of count 0 add no byte to the line, and a run longer than the
  // picture is wide stays on row 0 too, however the file is read: whole, in
  // chunks, or as a file through the programs' 30000-byte work buffer.
  Header narrow = endless;
  narrow.xmax = 9;
  narrow.ymax = 3;
  Bytes empty_runs;
  // 20000 pairs are 40000 bytes, more than the 30000-byte buffer holds, so the literals that draw
  // the row arrive only after a refill that follows nothing but empty runs.
  for (int i = 0; i < 20000; ++i) empty_runs.insert(empty_runs.end(), {0xC0, 7});
  for (std::uint8_t value = 1; value <= 10; ++value) empty_runs.push_back(value);
  const struct {
    const char* what;
    Bytes data;
    Bytes row;
  } cases[] = {
      {"runs of count 0, then literals", empty_runs, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}},
      {"a run of 15", {0xCF, 7}, Bytes(10, 7)},
  };
  const testing_support::ScratchDirectory scratch("kit");
  std::vector<std::uint8_t> buffer(30000);
  for (const auto& c : cases) {
    const Bytes file = file_of(narrow, c.data);
    testing_pcx::write_file(scratch / "endless.pcx", file);
    // Chunk 0: the file through the work buffer.
    for (const std::size_t chunk : {max_block_size, std::size_t{61}, std::size_t{0}}) {
      const std::string how = chunk == 0 ? "through the work buffer" : "in chunks of " + std::to_string(chunk);
      // Without this, the row drawn by the previous way of reading would make the next one pass
      // even if it drew nothing.
      machine.video.screen.pixels.fill(0);
      if (chunk == 0) {
        ASSERT_EQ(set_work_buffer(machine.kit, buffer.data(), 30000), KitStatus::ok);
      }
      KitPicture picture = chunk == 0 ? picture_from(open_nonblocking((scratch / "endless.pcx").c_str()))
                                      : picture_in_memory(file, chunk);
      EXPECT_EQ(file_to_display(machine, picture, 0, 0, 0), KitStatus::ok) << c.what << ", " << how;
      // A null buffer returns the machine to its own one. In the in-memory rounds nothing was
      // lent, and the call changes nothing that matters.
      set_work_buffer(machine.kit, nullptr, 0);
      for (int x = 0; x < 10; ++x) {
        EXPECT_EQ(pixel(x, 0), c.row[static_cast<std::size_t>(x)]) << c.what << ", " << how << ", column " << x;
        EXPECT_EQ(pixel(x, 1), 0) << c.what << ", " << how << ", column " << x;
      }
    }
  }
}

TEST_F(Kit, WidePicturesShowTheSameThroughAnyReadChunks) {
  // 1000 x 300 with 1003 bytes per line, random literals and runs of 0 to 63
  // (many reaching across line ends in the dropped part), read in memory and
  // from a file in chunks of a few sizes, so codes and runs are split at the
  // chunk ends. The oracle expands every code into one flat pixel stream.
  Header wide;
  wide.xmax = 999;
  wide.ymax = 299;
  wide.bytes_per_line = 1003;
  // The fixed seed gives the same file on each run, so a reported position can be looked up again.
  std::mt19937 random{7};
  Bytes data;
  Bytes flat;
  // A final run may carry the stream a little past 1003 x 300 pixels. That does no harm, because
  // the comparison stops at row 199.
  while (flat.size() < std::size_t{1003} * 300) {
    const auto code = static_cast<std::uint8_t>(random() % 256);
    const auto value = static_cast<std::uint8_t>(random() % 256);
    // Codes from 0xC0 up, a quarter of the byte values, are runs with the count in the low six
    // bits. 0xC0 itself adds two bytes to the file and no pixel to the stream.
    if ((code & 0xC0) == 0xC0) {
      data.insert(data.end(), {code, value});
      flat.insert(flat.end(), code & 0x3F, value);
    } else {
      data.push_back(code);
      flat.push_back(code);
    }
  }
  const Bytes file = file_of(wide, data);
  // The fatal assertion leaves only this lambda, at the first wrong pixel. The test itself goes on
  // with the next way of reading.
  const auto expect_picture = [&](const char* how) {
    for (int y = 0; y < 200; ++y)
      for (int x = 0; x < 320; ++x)
        ASSERT_EQ(pixel(x, y), flat[static_cast<std::size_t>(y) * 1003 + static_cast<std::size_t>(x)])
            << how << " at (" << x << ", " << y << ")";
  };
  ASSERT_EQ(decode(file), KitStatus::ok);
  expect_picture("in memory");
  const testing_support::ScratchDirectory scratch("kit");
  testing_pcx::write_file(scratch / "wide.pcx", file);
  // Chunks of 1 part every run from its value, 2, 3 and 7 shift where the cuts fall, and 63 to 65
  // lie on both sides of a 64-byte block.
  for (const std::size_t chunk : std::initializer_list<std::size_t>{1, 2, 3, 7, 63, 64, 65, 4096}) {
    machine.video.screen.pixels.fill(0);
    KitPicture picture = picture_in_memory(file, chunk);
    EXPECT_EQ(file_to_display(machine, picture, 0, 0, 0), KitStatus::ok);
    expect_picture(("chunks of " + std::to_string(chunk)).c_str());
  }
  // 2048 is the smallest size that set_work_buffer takes.
  for (const std::uint16_t size : std::initializer_list<std::uint16_t>{2048, 30000}) {
    machine.video.screen.pixels.fill(0);
    std::vector<std::uint8_t> buffer(size);
    ASSERT_EQ(set_work_buffer(machine.kit, buffer.data(), size), KitStatus::ok);
    KitPicture picture = picture_from(open_nonblocking((scratch / "wide.pcx").c_str()));
    EXPECT_EQ(file_to_display(machine, picture, 0, 0, 0), KitStatus::ok);
    // The vector lives for one round only. The machine has to let go of it here, before it is
    // destroyed.
    set_work_buffer(machine.kit, nullptr, 0);
    expect_picture(("a file through a work buffer of " + std::to_string(size)).c_str());
  }
}

// Every row of a one-colour picture: five runs of 63 and one of 5.
Bytes one_colour_rows(std::uint8_t value) {
  Bytes rows;
  for (int y = 0; y < 200; ++y) {
    for (int piece = 0; piece < 5; ++piece) rows.insert(rows.end(), {0xFF, value});
    rows.insert(rows.end(), {0xC5, value});
  }
  return rows;
}

TEST_F(Kit, EveryFlippedByteAndEveryCutOfTheSmallestPictureGivesItsStatus) {
  // Each byte of the 3297-byte one-colour picture set to its complement, to 0
  // and to 255, and the file cut at every length: each load gives the
  // statuses its bytes call for and changes no pixel outside the picture.
  constexpr std::uint8_t untouched = 0xA5;
  const Bytes valid = file_of(Header{}, one_colour_rows(9));
  // 128 bytes of header, 2400 of image data and 769 of trailer.
  ASSERT_EQ(valid.size(), 3297u);
  // Loads the palette and then the picture from one KitPicture, as a program would, and returns an
  // empty string or the first difference found. The expected statuses and area are worked out from
  // the file's bytes alone.
  const auto load = [&](std::span<const std::uint8_t> file) {
    Screen& screen = machine.video.screen;
    screen.pixels.fill(untouched);
    Palette palette{};
    KitPicture picture = picture_in_memory(file);
    const int palette_status = status_code(palette_from_file(machine, display_type_vga_320x200x256, picture, palette));
    const int picture_status = status_code(file_to_display(machine, picture, 0, 0, 0));
    if (palette_status != testing_pcx::expected_palette_status(file))
      return "palette status " + std::to_string(palette_status);
    if (picture_status != testing_pcx::expected_picture_status(file))
      return "picture status " + std::to_string(picture_status);
    const testing_pcx::Area area = testing_pcx::shown_area(file);
    for (int y = 0; y < 200; ++y) {
      // In a row the picture covers, the check starts behind the picture's last column. In a row
      // below it the subspan starts at 0, so all 320 pixels must be untouched.
      const auto row = std::span(screen.pixels)
                           .subspan(pixel_offset(0, y), 320)
                           .subspan(y < area.rows ? static_cast<std::size_t>(area.columns) : 0);
      if (std::find_if(row.begin(), row.end(), [&](std::uint8_t p) { return p != untouched; }) != row.end()) {
        return "a pixel outside the picture changed in row " + std::to_string(y);
      }
    }
    return std::string();
  };
  for (std::size_t at = 0; at < valid.size(); ++at) {
    for (const std::uint8_t value : {static_cast<std::uint8_t>(~valid[at]), std::uint8_t{0}, std::uint8_t{255}}) {
      Bytes file = valid;
      file[at] = value;
      const std::string fault = load(file);
      ASSERT_EQ(fault, "") << "byte " << at << " set to " << int{value};
    }
  }
  // The upper bound is included, so the last round loads the complete file.
  for (std::size_t length = 0; length <= valid.size(); ++length) {
    const std::string fault = load(std::span(valid).first(length));
    ASSERT_EQ(fault, "") << "cut to " << length << " bytes";
  }
}

TEST_F(Kit, AHugeFileIsReadOnlyUntilNoByteCanChangeTheScreen) {
  // A terabyte file, all hole behind its image data: with bytes per line 0
  // no line ever ends, so row 0 is full after 320 zeros; a 320 x 200 picture
  // is complete after its 200 rows. Each is read one block deep.
  Header endless;
  endless.bytes_per_line = 0;
  struct Case {
    const char* name;
    Bytes start;
    int rows;            // rows decoded
    std::uint8_t value;  // what they hold
  };
  // The header alone is followed by the hole, whose zero bytes decode as literal 0 pixels. In the
  // second file the trailer is left empty, so the hole starts right behind the last row.
  const std::vector<Case> cases = {
      {"bytes per line 0", testing_pcx::header_bytes(endless), 1, 0},
      {"320 x 200", file_of(Header{}, one_colour_rows(9), {}), 200, 9},
  };
  const testing_support::ScratchDirectory scratch("kit");
  for (const Case& c : cases) {
    const std::string name = scratch / "huge.pcx";
    testing_pcx::write_file(name, c.start);
    if (::truncate(name.c_str(), off_t{1} << 40) != 0)
      GTEST_SKIP() << "no terabyte sparse file here: " << std::strerror(errno);
    // 7 is in neither picture, so a decoded 0 can be told from a pixel that was never written.
    machine.video.screen.pixels.fill(7);
    KitPicture picture = picture_from(open_nonblocking(name.c_str()));
    ASSERT_EQ(file_to_display(machine, picture, 0, 0, 0), KitStatus::ok) << c.name;
    // The descriptor's offset shows how far the file was read. One work buffer beyond the
    // meaningful bytes is allowed, since the decoder can stop only after the block it has already
    // fetched.
    EXPECT_LE(::lseek(picture.fd.get(), 0, SEEK_CUR),
              static_cast<off_t>(c.start.size() + machine.kit.work_buffer.size()))
        << c.name;
    EXPECT_EQ(pixel(319, c.rows - 1), c.value) << c.name;
    if (c.rows < 200) {
      EXPECT_EQ(pixel(0, c.rows), 7) << c.name;
    }
  }
}

TEST_F(Kit, WrappedSizesAreSixteenBitUnsigned) {
  // xmax < xmin wraps the width to a huge number: all 320 columns are written.
  Header wrapped;
  // 9 - 10 + 1 = 0 columns: the run is consumed and nothing is drawn.
  wrapped.xmin = 10;
  wrapped.xmax = 9;  // width 0
  wrapped.bytes_per_line = 4;
  EXPECT_EQ(decode(file_of(wrapped, {0xC8, 3})), KitStatus::ok);
  EXPECT_EQ(pixel(0, 0), 0);
  Header huge;
  // 5 - 10 + 1 = -4, which is 65532 in 16 bits. The screen's edge would then be the limit, but
  // lines of 4 bytes end first, so the run of 8 fills columns 0 to 3 of rows 0 and 1.
  huge.xmin = 10;
  huge.xmax = 5;  // width 65532
  huge.bytes_per_line = 4;
  EXPECT_EQ(decode(file_of(huge, {0xC8, 3})), KitStatus::ok);
  EXPECT_EQ(pixel(3, 0), 3);
  EXPECT_EQ(pixel(3, 1), 3);
  // ymax = ymin - 1: height 0, nothing decoded.
  ASSERT_NE(set_video_mode(machine, video_mode_13h), 0);
  Header flat;
  flat.ymin = 1;
  flat.ymax = 0;
  EXPECT_EQ(decode(file_of(flat, {0xC8, 3})), KitStatus::ok);
  // The load before drew a 3 here, so the check relies on the mode having been set anew, which
  // blanks the screen.
  EXPECT_EQ(pixel(1, 1), 0);
}

// set-display-palette never fails for display type 8, but a failure keeps its
// message and its key wait, and the picture is decoded all the same.
TEST_F(Kit, AFailedDisplayPaletteIsReportedAndTheLoadingGoesOn) {
  const testing_support::ScratchDirectory scratch("kit_palette");
  Header header;
  header.xmax = 1;
  header.ymax = 0;
  header.bytes_per_line = 2;
  testing_pcx::write_file(scratch / "pic.pcx", file_of(header, {7, 9}));
  // Takes the place of the real palette step and fails with write_error, whose status code is -4.
  const SetDisplayPalette failing_palette = [](Machine&, const Palette&) { return KitStatus::write_error; };
  Palette palette{};
  std::vector<std::pair<LoadStep, KitStatus>> failures;
  const LoadOutcome outcome = load_picture(
      machine, open_nonblocking((scratch / "pic.pcx").c_str()), palette,
      [&](LoadStep step, KitStatus status) {
        failures.emplace_back(step, status);
        return true;
      },
      failing_palette);
  EXPECT_EQ(outcome, LoadOutcome::failure_reported);
  // Exactly one report: the steps before and after the palette went through, which the two pixels
  // below confirm.
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_EQ(failures[0].first, LoadStep::display_palette);
  EXPECT_EQ(status_code(failures[0].second), -4);
  EXPECT_EQ(pixel(0, 0), 7);
  EXPECT_EQ(pixel(1, 0), 9);

  // The programs' own loading prints the message, with the status, and waits
  // for a key (here: standard input at its end).
  const std::string printed = scratch / "printed.txt";
  // Copies of the two standard descriptors are kept so that they can be put back. Between the
  // redirection and the restoring there is no assertion, because a failing one would write its
  // message into the captured file or leave the test with the streams still redirected.
  const int saved_output = ::dup(STDOUT_FILENO);
  const int saved_input = ::dup(STDIN_FILENO);
  const int output = ::open(printed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  // Reading /dev/null meets the end of input at once, so the wait for a key returns and does not
  // hang the test.
  const int input = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
  ASSERT_GE(output, 0);
  ASSERT_GE(input, 0);
  ::dup2(output, STDOUT_FILENO);
  ::dup2(input, STDIN_FILENO);
  const LoadOutcome printed_outcome =
      load_picture(machine, open_nonblocking((scratch / "pic.pcx").c_str()), palette, failing_palette);
  ::dup2(saved_output, STDOUT_FILENO);
  ::dup2(saved_input, STDIN_FILENO);
  for (const int fd : {output, input, saved_output, saved_input}) ::close(fd);
  EXPECT_EQ(printed_outcome, LoadOutcome::failure_reported);
  const Bytes text = testing_pcx::read_file(printed);
  // The comparison is exact, so even a newline behind the status would fail it.
  EXPECT_EQ(std::string(text.begin(), text.end()), "Could Not Set Display Palette -4");
}

TEST(WorkBuffer, SizeRules) {
  Machine machine;
  std::vector<std::uint8_t> block(30000);
  EXPECT_EQ(set_work_buffer(machine.kit, block.data(), 2048), KitStatus::ok);
  EXPECT_EQ(machine.kit.work_buffer.size(), 2048u);
  EXPECT_EQ(set_work_buffer(machine.kit, block.data(), 2047), KitStatus::bad_buffer_size);
  // The refused size must leave the earlier buffer in place, not drop it.
  EXPECT_EQ(machine.kit.work_buffer.size(), 2048u);
  EXPECT_EQ(set_work_buffer(machine.kit, nullptr, 0), KitStatus::ok);
  // A null pointer with size 0 is a request for the kit's own 4096-byte buffer, not a size that is
  // too small.
  EXPECT_EQ(machine.kit.work_buffer.size(), 4096u);
  EXPECT_NE(machine.kit.work_buffer.data(), block.data());
}

TEST(KitModes, DisplayTypesAndModeSwitch) {
  Machine machine;
  EXPECT_EQ(select_display(machine.kit, 8), KitStatus::ok);
  EXPECT_EQ(select_display(machine.kit, 25), KitStatus::ok);
  EXPECT_EQ(select_display(machine.kit, 26), KitStatus::unsupported_layout);
  EXPECT_EQ(select_display(machine.kit, -1), KitStatus::unsupported_layout);
  ASSERT_NE(set_video_mode(machine, video_mode_13h), 0);
  // The pixel is set directly as a witness: setting the mode anew would blank it.
  machine.video.screen.pixels[pixel_offset(3, 3)] = 9;
  EXPECT_EQ(kit_mode_switch(machine, kit_graphics), KitStatus::ok);  // already in 13h: nothing changes
  EXPECT_NE(get_pixel(machine.video, 3, 3), 0);
  // 2 is neither kit_graphics nor kit_text. It is refused, and the switch to text below still
  // works afterwards.
  EXPECT_EQ(kit_mode_switch(machine, 2), KitStatus::wrong_mode);
  EXPECT_EQ(kit_mode_switch(machine, kit_text), KitStatus::ok);
  EXPECT_EQ(machine.video.mode, video_mode_text);
  set_video_mode(machine, video_mode_startup);
}

TEST(PictureFiles, LookupNeedsAnOrdinaryFile) {
  const testing_support::ScratchDirectory scratch("kit_lookup");
  const std::string& directory = scratch.path();
  Machine machine;
  Palette palette{};
  // Runs both loads on the same picture and requires the same status from each, so a file that
  // cannot be used is reported alike by whichever load comes first.
  const auto lookup = [&](const std::string& name) {
    KitPicture picture = picture_from(open_nonblocking(name.c_str()));
    const KitStatus palette_status = palette_from_file(machine, 8, picture, palette);
    EXPECT_EQ(file_to_display(machine, picture, 0, 0, 0), palette_status) << name;
    return palette_status;
  };
  EXPECT_EQ(lookup(directory + "/missing.pcx"), KitStatus::not_found);
  // A directory can be opened for reading, so a successful open is not enough to pass.
  EXPECT_EQ(lookup(directory), KitStatus::not_found);
  const std::string fifo = scratch / "fifo.pcx";
  // Nobody writes to this FIFO. A blocking open would wait for a writer forever, which is why the
  // files are opened without blocking.
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_EQ(lookup(fifo), KitStatus::not_found);
  // A device that never runs out of bytes has to be refused by its type, before anything is read
  // from it.
  EXPECT_EQ(lookup("/dev/zero"), KitStatus::not_found);
}

}  // namespace
}  // namespace convolver
