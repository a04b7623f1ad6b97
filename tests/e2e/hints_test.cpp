// The hints on the slips the programs accept silently: each slip gets one
// line on standard error, while standard output stays byte for byte what it
// was.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pcx_fixture.hpp"
#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace {

using testing_pcx::Bytes;
using testing_process::Result;

// Runs both programs on small kernels and pictures built in memory and compares what they print
// with the exact expected text. The helpers turn text and PCX headers into bytes, the fixture
// writes them to a scratch directory, and its run starts a program there and hands back status,
// output, error and peak memory. The big table test takes its expected closing screen from one
// clean run, so that run has to come before the cases. The later tests cover misplaced options,
// control bytes in a name, and a number too long to keep in memory.
const std::string floatmix = FLOATMIX_PATH;
const std::string fixedmix = FIXEDMIX_PATH;

// A PCX file with `header` and a few bytes of data; the hints look at the header only.
Bytes pcx_with(const testing_pcx::Header& header) {
  Bytes file = testing_pcx::header_bytes(header);
  // The 64 zero bytes are far fewer than a picture of any size used here needs; they only stand
  // between the header and the trailer.
  file.insert(file.end(), 64, 0);
  // With a colour table at the end, the palette can be read and only the header is at fault. This
  // is why the 24-bit and 16-colour cases expect the display message alone, without the palette
  // message that the foreign files get.
  const Bytes trailer = testing_pcx::gray_trailer();
  file.insert(file.end(), trailer.begin(), trailer.end());
  return file;
}

// Copies by the string's length and not up to a NUL, so zero bytes inside a signature such as that
// of TIFF survive.
Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The start of a file of another kind, long enough to hold a PCX header and trailer.
Bytes file_starting(const std::string& start, char filler = '\0') {
  // The start has to be shorter than 1024 bytes, or the resize below would cut it instead of
  // filling it up.
  Bytes file = bytes_of(start);
  // 1024 bytes exceed the 128 of a PCX header plus the 769 of its palette trailer, 897 together,
  // so these files are not rejected merely for being too short. The cast keeps the filler's byte
  // value whether or not char is signed.
  file.resize(1024, static_cast<std::uint8_t>(filler));
  return file;
}

// GoogleTest builds a new fixture object for each test, so files that one test writes are written
// again by any other that needs them; only the two from SetUp are there for all.
class Hints : public ::testing::Test {
 protected:
  void SetUp() override {
    // The centre weight is 1 and the others 0, nine whole numbers within range, so this kernel
    // gives no hint in either program and a case can test a slip elsewhere on its own.
    write("identity.txt", bytes_of("0 0 0\n0 1 0\n0 0 0\n"));
    // The sum reaches 319 + 199 = 518, and the cast wraps it to 6; the picture needs only to be
    // well formed, not smooth.
    write("pic.pcx", testing_pcx::picture([](int x, int y) { return static_cast<std::uint8_t>(x + y); }));
  }
  std::string path(const std::string& name) const { return scratch_.path() + "/" + name; }
  void write(const std::string& name, const Bytes& bytes) const { testing_pcx::write_file(path(name), bytes); }

  // Takes the arguments by value because the program's path is put in front of them. Names are
  // passed relative to the scratch directory, so the hints quote them as given and the expected
  // texts hold wherever that directory lies.
  Result run(const std::string& program, std::vector<std::string> args) const {
    args.insert(args.begin(), program);
    return testing_process::run_apart(args, "", scratch_.path());
  }

  // The initializer makes the directory before SetUp writes its first files there.
  testing_support::ScratchDirectory scratch_{"hints"};
};

TEST_F(Hints, CleanRunsWriteNothingOnStandardError) {
  // Both options are given in full, at arguments 3 and 5, so a hint here would be a false alarm.
  for (const std::string& program : {floatmix, fixedmix}) {
    const Result result = run(program, {"identity.txt", "pic.pcx", "-s", "0", "-d", "out.pcx"});
    EXPECT_EQ(result.status, 0);
    EXPECT_EQ(result.error, "");
    EXPECT_NE(result.output, "");
  }
}

TEST_F(Hints, EachSlipIsOneHintLineOnStandardErrorAndStandardOutputIsUnchanged) {
  write("cut.txt", bytes_of("1 2 0.5 3 4 5 6 7 8\n"));
  write("word.txt", bytes_of("1 2 abc 4\n"));
  write("short.txt", bytes_of("1 2 3\n"));
  write("empty.txt", {});
  // No newline follows the last number, so the reader also meets the end of the file right behind
  // the slip.
  write("last.txt", bytes_of("1 1 1 1 1 1 1 1 9.5"));
  // Shifting by 65536 brings each number into range: 40000 - 65536 = -25536, 70000 - 65536 = 4464
  // and -65535 + 65536 = 1.
  write("outside.txt", bytes_of("40000 0 0\n0 70000 0\n0 0 -65535\n"));
  // Both ends of the 16-bit range, which must still pass without a hint.
  write("edges.txt", bytes_of("32767 -32768 0 0 1 0 0 0 0"));
  // 1e400 is above the largest float, about 3.4e38, and 1e-46 is less than half the smallest
  // subnormal, about 1.4e-45, so it rounds to 0.
  write("beyond.txt", bytes_of("1e400 0 -1e400 0 1 0 1e-50 0 -1e-46"));
  // 1e-45 rounds up to the smallest subnormal instead of down to 0, and 3.4e38 is just under the
  // largest float.
  write("smallest.txt", bytes_of("1e-45 0 0 0 1 0 0 0 3.4e38"));
  write("my photo.jpg", file_starting("\xFF\xD8\xFF\xE0"));
  write("pic.png", file_starting("\x89PNG\r\n\x1A\n"));
  write("pic.gif", file_starting("GIF89a\x40\x01"));
  write("pic.bmp", file_starting("BM\x36"));
  write("pic.pgm", file_starting("P5\n320 200\n255\n"));
  write("pic.tif", file_starting(std::string("II*\0", 4)));
  // The length 4 is needed: without it the string would end at the NUL after MM and lose the star.
  // The line above gives its length too, though there the zero filler would supply the same byte.
  write("big-endian.tiff", file_starting(std::string("MM\0*", 4)));
  // Filled with letters, because zero bytes after the sentence would not be text.
  write("notes.pcx", file_starting("these are my notes, not a picture\n", 'x'));
  // The maxima are inclusive: width is xmax - xmin + 1, so 0 to 319 makes 320 columns, and ymax
  // 199 makes 200 rows. Fields not set here keep the Header's defaults.
  const auto header = [](int planes, int bits, int xmin, int xmax, int ymax) {
    testing_pcx::Header h;
    h.planes = static_cast<std::uint8_t>(planes);
    h.bits_per_pixel = static_cast<std::uint8_t>(bits);
    h.xmin = static_cast<std::uint16_t>(xmin);
    h.xmax = static_cast<std::uint16_t>(xmax);
    h.ymax = static_cast<std::uint16_t>(ymax);
    return pcx_with(h);
  };
  write("rgb.pcx", header(3, 8, 0, 319, 199));
  write("sixteen.pcx", header(4, 1, 0, 319, 199));
  write("small.pcx", header(1, 8, 0, 99, 49));
  write("large.pcx", header(1, 8, 0, 639, 399));
  // 649 - 10 + 1 = 640 columns; taking xmax alone would give 650.
  write("wide.pcx", header(1, 8, 10, 649, 99));  // xmin counts in the width only
  write("tall.pcx", header(1, 8, 0, 99, 399));
  write("one-column-more.pcx", header(1, 8, 0, 320, 199));
  write("one-row-more.pcx", header(1, 8, 0, 319, 200));

  // Standard output of a complete run with a clean picture: the closing screen.
  const Result clean = run(floatmix, {"identity.txt", "pic.pcx"});
  // Stops the test here if the reference run gives a hint itself, since every case below is
  // measured against its output.
  ASSERT_EQ(clean.error, "");
  // Taken from floatmix but compared with fixedmix runs as well, so the two programs must print
  // the same closing screen.
  const std::string closing = clean.output;
  // The first message ends without a newline, so the second follows on the same line.
  const std::string not_shown = "Could Not Obtain Palette from PCX File -10Could Not Display the PCX Picture -5\n";

  // Hints count arguments from 1 with the kernel first, so args[2] is argument 3. In the case with
  // 'x', arguments 3 and 4 are skipped as a pair, and the '2' left over as argument 5 gets a line
  // of its own.
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string error;
    std::string output;  // standard output before the closing screen
  };
  // Begins with a comma and ends with a space because it is spliced between the kind of file and
  // the topcx command. That command swaps the extension for .pcx, or adds -8bit when the source
  // already ends in .pcx and would otherwise be named as its own result.
  const std::string cannot_show = ", which the programs cannot show (they read PCX pictures of 8 bits in one plane); ";
  const std::vector<Case> cases = {
      {floatmix,
       {"identity.txt", "pic.pcx", "-s2"},
       "floatmix: argument 3 '-s2' is no option (write the value apart: -s 2), so it is ignored\n",
       ""},
      {fixedmix,
       {"identity.txt", "pic.pcx", "--dest", "out.pcx"},
       "fixedmix: argument 3 '--dest' is no option the programs know (they know -d DESTINATION and -s SCALE, each "
       "with its value as the next argument), so it and argument 4 'out.pcx' are ignored\n",
       ""},
      {floatmix,
       {"identity.txt", "pic.pcx", "x", "-s", "2"},
       "floatmix: argument 3 'x' is no option (the options are -d DESTINATION and -s SCALE, each with its value as "
       "the next argument), so it and argument 4 '-s' are ignored; options count only as argument 3 or 5\n"
       "floatmix: argument 5 '2' is no option (the options are -d DESTINATION and -s SCALE, each with its value as "
       "the next argument), so it is ignored\n",
       ""},
      {fixedmix,
       {"identity.txt", "pic.pcx", "-d", "out.pcx", "-s"},
       "fixedmix: argument 5 '-s' has no value after it, so it is ignored\n",
       ""},
      {fixedmix,
       {"identity.txt", "pic.pcx", "-s", "1.5"},
       "fixedmix: argument 4 '1.5' is not a whole number; the scale is read as 1\n",
       ""},
      {floatmix,
       {"identity.txt", "pic.pcx", "-s", "1", "-d", "out.pcx", "extra", "more"},
       "floatmix: arguments 7 to 8 ('extra', 'more') are ignored: only the first six arguments count\n",
       ""},
      {fixedmix,
       {"cut.txt", "pic.pcx"},
       "fixedmix: kernel 'cut.txt': weight 3 (row 1, column 3) '0.5' is not an integer: it is read as '0'; weights "
       "4 to 9 are 0 (mixcheck fixed cut.txt explains)\n",
       ""},
      {fixedmix,
       {"last.txt", "pic.pcx"},
       "fixedmix: kernel 'last.txt': weight 9 (row 3, column 3) '9.5' is not an integer: it is read as '9', and the "
       "rest of the file is never read (mixcheck fixed last.txt explains)\n",
       ""},
      {fixedmix,
       {"outside.txt", "pic.pcx"},
       "fixedmix: kernel 'outside.txt': outside -32768..32767, weights are read modulo 65536: weight 1 (row 1, column "
       "1) '40000' as -25536, weight 5 (row 2, column 2) '70000' as 4464, weight 9 (row 3, column 3) '-65535' as 1 "
       "(mixcheck fixed outside.txt explains)\n",
       ""},
      {fixedmix, {"edges.txt", "pic.pcx"}, "", ""},
      {floatmix,
       {"beyond.txt", "pic.pcx"},
       "floatmix: kernel 'beyond.txt': beyond single precision, weights are held as infinity or 0: weight 1 (row 1, "
       "column 1) '1e400' as infinity, weight 3 (row 1, column 3) '-1e400' as -infinity, weight 7 (row 3, column 1) "
       "'1e-50' as 0, weight 9 (row 3, column 3) '-1e-46' as 0 (mixcheck float beyond.txt explains)\n",
       ""},
      // The smallest subnormal and a number near the largest float are held.
      {floatmix, {"smallest.txt", "pic.pcx"}, "", ""},
      {floatmix,
       {"word.txt", "pic.pcx"},
       "floatmix: kernel 'word.txt': weight 3 (row 1, column 3) is 'abc', not a number: it and weights 4 to 9 are 0 "
       "(mixcheck float word.txt explains)\n",
       ""},
      {floatmix,
       {"short.txt", "pic.pcx"},
       "floatmix: kernel 'short.txt': ends after 3 numbers: weights 4 to 9 are 0 (mixcheck float short.txt "
       "explains)\n",
       ""},
      {fixedmix,
       {"empty.txt", "pic.pcx"},
       "fixedmix: kernel 'empty.txt': holds no number: all nine weights are 0 (mixcheck fixed empty.txt explains)\n",
       ""},
      {floatmix,
       {"identity.txt", "my photo.jpg"},
       "floatmix: 'my photo.jpg' is a JPEG picture" + cannot_show +
           "make one with: topcx 'my photo.jpg' 'my photo.pcx'\n",
       not_shown},
      {fixedmix,
       {"identity.txt", "pic.png"},
       "fixedmix: 'pic.png' is a PNG picture" + cannot_show + "make one with: topcx pic.png pic.pcx\n",
       not_shown},
      {floatmix,
       {"identity.txt", "pic.gif"},
       "floatmix: 'pic.gif' is a GIF picture" + cannot_show + "make one with: topcx pic.gif pic.pcx\n",
       not_shown},
      {floatmix,
       {"identity.txt", "pic.bmp"},
       "floatmix: 'pic.bmp' is a BMP picture" + cannot_show + "make one with: topcx pic.bmp pic.pcx\n",
       not_shown},
      {floatmix,
       {"identity.txt", "pic.pgm"},
       "floatmix: 'pic.pgm' is a netpbm picture" + cannot_show + "make one with: topcx pic.pgm pic.pcx\n",
       not_shown},
      {floatmix,
       {"identity.txt", "pic.tif"},
       "floatmix: 'pic.tif' is a TIFF picture" + cannot_show + "make one with: topcx pic.tif pic.pcx\n",
       not_shown},
      {fixedmix,
       {"identity.txt", "big-endian.tiff"},
       "fixedmix: 'big-endian.tiff' is a TIFF picture" + cannot_show +
           "make one with: topcx big-endian.tiff big-endian.pcx\n",
       not_shown},
      {floatmix,
       {"identity.txt", "notes.pcx"},
       "floatmix: 'notes.pcx' is a text file" + cannot_show + "make one with: topcx notes.pcx notes-8bit.pcx\n",
       not_shown},
      {fixedmix,
       {"identity.txt", "rgb.pcx"},
       "fixedmix: 'rgb.pcx' is a 24-bit PCX picture (three planes of 8 bits)" + cannot_show +
           "make one with: topcx rgb.pcx rgb-8bit.pcx\n",
       "Could Not Display the PCX Picture -6\n"},
      {floatmix,
       {"identity.txt", "sixteen.pcx"},
       "floatmix: 'sixteen.pcx' is a 16-colour PCX picture (four planes of 1 bit)" + cannot_show +
           "make one with: topcx sixteen.pcx sixteen-8bit.pcx\n",
       "Could Not Display the PCX Picture -6\n"},
      {floatmix,
       {"identity.txt", "small.pcx"},
       "floatmix: 'small.pcx' is 100 x 50, not 320 x 200: it sits in the top-left corner, and the rest of the screen "
       "stays colour 0\n",
       ""},
      {fixedmix,
       {"identity.txt", "large.pcx"},
       "fixedmix: 'large.pcx' is 640 x 400, not 320 x 200: only its top-left 320 x 200 pixels are used\n",
       ""},
      {floatmix,
       {"identity.txt", "wide.pcx"},
       "floatmix: 'wide.pcx' is 640 x 100, not 320 x 200: its left 320 columns are used, at the top of the screen; "
       "rows 100 to 199 stay colour 0\n",
       ""},
      {fixedmix,
       {"identity.txt", "tall.pcx"},
       "fixedmix: 'tall.pcx' is 100 x 400, not 320 x 200: its top 200 rows are used, at the left of the screen; "
       "columns 100 to 319 stay colour 0\n",
       ""},
      // Too wide or too tall alone: no range of rows or columns is left over.
      {floatmix,
       {"identity.txt", "one-column-more.pcx"},
       "floatmix: 'one-column-more.pcx' is 321 x 200, not 320 x 200: its left 320 columns are used\n",
       ""},
      {fixedmix,
       {"identity.txt", "one-row-more.pcx"},
       "fixedmix: 'one-row-more.pcx' is 320 x 201, not 320 x 200: its top 200 rows are used\n",
       ""},
      // Two slips at once: one line each, the kernel's before the picture's.
      {fixedmix,
       {"short.txt", "small.pcx"},
       "fixedmix: kernel 'short.txt': ends after 3 numbers: weights 4 to 9 are 0 (mixcheck fixed short.txt "
       "explains)\nfixedmix: 'small.pcx' is 100 x 50, not 320 x 200: it sits in the top-left corner, and the rest "
       "of the screen stays colour 0\n",
       ""},
  };
  for (const Case& c : cases) {
    const Result result = run(c.program, c.args);
    EXPECT_EQ(result.error, c.error) << c.args[1];
    // Only the start is worth printing: the rest is the closing screen.
    EXPECT_TRUE(result.output == c.output + closing) << c.args[1] << ": " << result.output.substr(0, 100);
  }
}

TEST_F(Hints, OptionsGivenFirstNameTheKernelFile) {
  // Position alone decides: '-d' is taken as the kernel and out.pcx as the picture, so
  // identity.txt is never the kernel.
  const Result result = run(floatmix, {"-d", "out.pcx", "identity.txt", "pic.pcx"});
  EXPECT_EQ(result.status, 1);
  // The program's own message shows the name in capitals, while the hint keeps it as typed.
  // Equality also shows that no closing screen follows.
  EXPECT_EQ(result.output, "Could Not Locate Kernal Datafile -D\n");
  EXPECT_EQ(result.error,
            "floatmix: the kernel file is named '-d': the kernel file and the picture come first, then the options "
            "(KERNEL PICTURE -d DESTINATION -s SCALE)\n");
  // Here out.pcx stood in the picture's place, so nothing may be written under that name.
  EXPECT_FALSE(std::filesystem::exists(path("out.pcx")));
}

// On a terminal, names in a hint show their control bytes instead of obeying them.
TEST_F(Hints, HintsOnATerminalShowControlBytes) {
  // Escape, then [2J, is the sequence that clears a terminal's screen; obeyed, it could wipe the
  // hint itself.
  const std::string name = "k\x1b[2J.txt";
  write(name, bytes_of("1 2"));
  auto environment = testing_process::default_environment();
  environment["TERM"] = "dumb";
  const Result result =
      testing_process::run_on_terminal({fixedmix, name, "pic.pcx"}, "x", scratch_.path(), environment);
  // The escape byte, 0x1b, must appear as the four characters \033. The text is searched for, not
  // compared whole, because the terminal's output holds everything else the run shows.
  EXPECT_NE(result.output.find("fixedmix: kernel 'k\\033[2J.txt': ends after 2 numbers"), std::string::npos)
      << result.output;
  // Looks through the whole output, so the run must not send this sequence for a purpose of its
  // own either.
  EXPECT_EQ(result.output.find("\x1b[2J"), std::string::npos);
}

// A kernel number of millions of digits is named by its start and its length,
// and read in memory that does not grow with it.
TEST_F(Hints, AHugeNumberIsShownShortened) {
  // 33554432 digits, 32 MB of text. The limit at the end is a quarter of that, 8192 KB, so a
  // reader that stored the number would exceed it.
  const std::size_t digits = 32 << 20;
  // The x makes the number a second slip: it is both out of range and not an integer, so two hints
  // are due.
  write("huge.txt", bytes_of("1 1 1 1 1 1 1 1 " + std::string(digits, '7') + "x"));
  write("small.txt", bytes_of("1 1 1 1 1 1 1 1 7x"));
  // This kernel also ends in a number with an x, so the baseline run makes a hint too and differs
  // mainly in the number's length.
  const long small_peak_kb = run(fixedmix, {"small.txt", "pic.pcx"}).peak_resident_kb;
  const Result result = run(fixedmix, {"huge.txt", "pic.pcx"});
  EXPECT_EQ(result.status, 0);
  // The digits read into 32 bits, of which the weight keeps the low 16.
  std::uint32_t read = 0;
  // Unsigned arithmetic wraps modulo 2^32, which leaves the low 16 bits right however many digits
  // follow: 77777, for example, keeps 77777 - 65536 = 12241.
  for (std::size_t i = 0; i < digits; ++i) read = read * 10 + 7;
  // Goes through the unsigned type to drop the high bits first; a result above 32767 then reads as
  // negative, as 40000 does in outside.txt.
  const auto weight = static_cast<std::int16_t>(static_cast<std::uint16_t>(read));
  // The range hint comes first and counts the digits only; the second counts the x as well, hence
  // digits + 1, and then gives the part that was read with its own length.
  EXPECT_EQ(result.error,
            "fixedmix: kernel 'huge.txt': outside -32768..32767, weights are read modulo 65536: weight "
            "9 (row 3, column 3) '77777777777777777777...' (" +
                std::to_string(digits) + " characters) as " + std::to_string(weight) +
                " (mixcheck fixed huge.txt explains)\n"
                "fixedmix: kernel 'huge.txt': weight 9 (row 3, column 3) '77777777777777777777...' (" +
                std::to_string(digits + 1) +
                " characters) is not an integer: it is read as '77777777777777777777...' (" + std::to_string(digits) +
                " characters), and the rest of the file is never read (mixcheck fixed huge.txt "
                "explains)\n");
  // Against the same run on a short kernel, so that a sanitizer's own memory does not count.
  EXPECT_LT(result.peak_resident_kb - small_peak_kb, static_cast<long>(digits / 1024 / 4));
}

}  // namespace
