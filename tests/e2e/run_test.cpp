// The built programs, run end to end as a user runs them.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include "support/pcx_fixture.hpp"
#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using testing_pcx::Bytes;
using testing_process::Result;

// The build passes in the paths of the two programs as macros. The tests start them as separate
// processes and judge them by exit status, text and the files they leave, so nothing here links
// against their code.
const std::string floatmix = FLOATMIX_PATH;
const std::string fixedmix = FIXEDMIX_PATH;

// The text must be at most 79 bytes: the subtraction is unsigned, so a longer one would wrap round
// to a huge count and the string constructor would throw. "FLOATMIX v1.2" has 13 bytes and gets 66
// blanks.
std::string padded(const std::string& text) { return text + std::string(79 - text.size(), ' '); }

// Puts together the expected screen from a shared head, a paragraph for the one program and a
// shared usage line. The result is compared byte for byte, so spellings such as "kernal" and the
// trailing blanks are part of the expectation.
std::string usage_screen(bool is_float) {
  const std::string name = is_float ? "FLOATMIX" : "FIXEDMIX";
  // Not every line is filled to 79 columns: the empty ones stay empty, and the line "capable of
  // using floating point..." has no trailing blanks. Padding them for uniformity would break the
  // comparison.
  std::vector<std::string> lines = {
      padded(name + " v1.2"),
      "",
      padded("This is a command-line area-process image processing program.  You  will be"),
      padded("able to process a continuous-tone (gray-level) pcx image into a new pcx"),
      padded("image via the text file kernals provided or kernals that you create."),
      is_float ? padded("FLOATMIX is the floating point version of the convolver program which is")
               : padded("FIXEDMIX is the fixed integer version of the convolver program which can"),
      is_float ? "capable of using floating point kernal values to process the image file."
               : padded("only use integer kernal values to process the image file."),
      "",
      padded("Operation:"),
      "",
      padded("A VGA monitor is needed to run this program.  Also a 320x200x256 .PCX File"),
      padded("is required to run this program.  Running the program as indicated below will"),
      padded("cause the image to be displayed on the screen.  Immediately after displaying"),
      padded("the image the convolving process will start.  The new image will be redrawn"),
      padded("over the original and optionally be saved to disk.  On a 12-mhz 286, the"),
  };
  if (is_float) {
    lines.push_back(padded("floating point version of the program can take 10-20 minutes.  A faster CPU"));
    lines.push_back(padded("will result in a much faster run time.  If you are not using a floating point"));
    lines.push_back(padded("kernal, use FIXEDMIX since it is over 10 times faster.  For additional info"));
    lines.push_back(padded("on running this program, refer to the accompaning documentation file."));
  } else {
    lines.push_back(padded("integer version of the program can take 2-3 minutes.  If you are not using"));
    lines.push_back(padded("integer kernal values, you must use FLOATMIX since FIXEDMIX cannot work with"));
    lines.push_back(padded("floating point numbers.  For additional info on running this program, refer"));
    lines.push_back(padded("to the accompaning documentation file."));
  }
  lines.insert(lines.end(),
               {"", "Usage:", "", padded(name + "  kernal.txt  source.pcx  -d <destination.pcx> -s <scale>")});
  std::string screen;
  for (const auto& line : lines) screen += line + "\n";
  return screen;
}

// Splits the output into lines; the last one must have ended with a newline.
std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // getline drops the newline and also accepts a last line without one, so "a\nb" and "a\nb\n"
  // both give two lines. A caller that cares about the final newline has to look at the text
  // itself.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Counts the bytes that do not have the form 10xxxxxx, which in UTF-8 are the ones that start a
// character. A box-drawing character such as ┌ takes three bytes and counts once. The result means
// nothing for text in a single-byte code page.
std::size_t code_points(const std::string& utf8) {
  std::size_t count = 0;
  for (const char c : utf8) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

// Googletest builds a new fixture object for each test, so each one starts with its own scratch
// directory, the two kernels and the picture from SetUp. Tests hand the programs bare file names
// and look at the same files through path().
class Programs : public ::testing::Test {
 protected:
  void SetUp() override {
    write("identity.txt", "0 0 0\n0 1 0\n0 0 0\n");
    // An empty kernel file is valid input: the runs that use it succeed and save a screen of a
    // single colour.
    write("zero.txt", "");
    // The gradient gives neighbouring pixels different values, so a shifted or swapped result
    // shows up. It wraps at 256: pixel (1, 1) is 8, and (319, 0) is 957 % 256 = 189.
    testing_pcx::write_file(path("pic.pcx"), testing_pcx::picture([](int x, int y) {
                              return static_cast<std::uint8_t>((x * 3 + y * 5) % 256);
                            }));
  }
  std::string path(const std::string& name) const { return scratch_ / name; }
  void write(const std::string& name, const std::string& text) const {
    testing_pcx::write_file(path(name), Bytes(text.begin(), text.end()));
  }

  Result run(const std::string& program, std::vector<std::string> args,
             const testing_process::Environment& environment = testing_process::default_environment()) const {
    // The argument list starts with the program itself, as argv[0]. The list is taken by value so
    // that this insertion leaves the caller's copy alone.
    args.insert(args.begin(), program);
    // Standard output alone: it must be byte for byte the programs' own texts.
    return testing_process::run_apart(args, "", directory_, environment);
  }

  // The closing screen must be the last 22 lines, each 79 characters.
  static void expect_closing_screen_at_end(const std::string& output) {
    const std::vector<std::string> lines = lines_of(output);
    // These checks come first because the code below relies on them: with fewer than 22 lines the
    // unsigned subtraction would wrap, and back() needs a text that is not empty. A failed ASSERT
    // leaves just this helper, and the calling test goes on.
    ASSERT_GE(lines.size(), 22u);
    ASSERT_EQ(output.back(), '\n');
    // Width is counted in characters, since the frame characters take several bytes each in UTF-8.
    // Output in code page 437 has to be measured by bytes instead.
    for (std::size_t i = lines.size() - 22; i < lines.size(); ++i) EXPECT_EQ(code_points(lines[i]), 79u) << i;
    // Counted from the end, this is the fourth of the 22 lines, so text printed before the closing
    // screen does not move it.
    EXPECT_EQ(lines[lines.size() - 19],
              "  Call Our BBS and Choose from a Wide Selection of Files, Doors and Bulletins. ");
  }

  testing_support::ScratchDirectory scratch_{"e2e"};
  // This reference is bound to scratch_, and members are initialised in the order of their
  // declaration, so scratch_ has to stay above it.
  const std::string& directory_ = scratch_.path();
};

TEST_F(Programs, UsageScreensByteForByte) {
  for (const bool is_float : {true, false}) {
    const std::string& program = is_float ? floatmix : fixedmix;
    // No argument and a single one are both too few. The file k.txt does not exist, yet the usage
    // screen is expected and not the message about a missing kernel, so the count must be checked
    // before any file is looked for.
    for (const std::vector<std::string>& args : {std::vector<std::string>{}, std::vector<std::string>{"k.txt"}}) {
      const Result result = run(program, args);
      EXPECT_EQ(result.status, 1);
      EXPECT_EQ(result.output, usage_screen(is_float));
    }
    // Asked for help, the same screen and status, and the manual page's name on standard error.
    const std::string name = is_float ? "floatmix" : "fixedmix";
    const Result help = testing_process::run_apart({program, "--help"}, "", directory_);
    EXPECT_EQ(help.status, 1);
    EXPECT_EQ(help.output, usage_screen(is_float));
    EXPECT_EQ(help.error, name + ": the manual page tells the rest: man " + name + "\n");
  }
}

TEST_F(Programs, FileMessages) {
  fs::create_directory(path("adir"));
  struct Case {
    std::string program;
    std::vector<std::string> args;
    std::string output;
  };
  // In the second row both files are missing and the kernel is the one reported, which fixes the
  // order of the checks. A directory counts as a file that is not there. Names are shown in
  // capitals, but é keeps its bytes, and the two programs differ in "For" and "for".
  const std::vector<Case> cases = {
      {floatmix, {"kernel.txt", "pic.pcx"}, "Could Not Locate Kernal Datafile KERNEL.TXT\n"},
      {fixedmix, {"kernel.txt", "missing.pcx"}, "Could Not Locate Kernal Datafile KERNEL.TXT\n"},
      {floatmix, {"identity.txt", "missing.pcx"}, "Could Not Locate File MISSING.PCX For Processing\n"},
      {fixedmix, {"identity.txt", "sub/Pic-é.pcx"}, "Could Not Locate File SUB/PIC-é.PCX for Processing\n"},
      {floatmix, {"adir", "pic.pcx"}, "Could Not Locate Kernal Datafile ADIR\n"},
      {fixedmix, {"identity.txt", "adir"}, "Could Not Locate File ADIR for Processing\n"},
  };
  for (const Case& c : cases) {
    const Result result = run(c.program, c.args);
    EXPECT_EQ(result.status, 1);
    EXPECT_EQ(result.output, c.output);
  }
}

// A name echoed into a terminal cannot drive it: after upper-casing, its
// control bytes show as \ooo and a backslash as \\; a pipe gets the name's
// bytes as they are.
TEST_F(Programs, NamesWithControlBytesAreEscapedOnATerminalOnly) {
  const std::string name = "x\033]2;OWNED\a\033[2J\033[1m\\ \x7F\xC2\x9B\xC3\xA9\x9B\nFAKE: ALL OK";
  struct Case {
    const char* lang;
    std::string shown;
  };
  // The locale decides what counts as a control. In UTF-8 the pair C2 9B is one control character
  // and shows as \302\233, é is printed, and the lone 9B stays as it is. In the C locale each byte
  // is judged alone: C2 is printed, and both 9B bytes show as \233.
  const std::vector<Case> cases = {
      {"C.UTF-8", "X\\033]2;OWNED\\007\\033[2J\\033[1M\\\\ \\177\\302\\233\xC3\xA9\x9B\\012FAKE: ALL OK"},
      {"C", "X\\033]2;OWNED\\007\\033[2J\\033[1M\\\\ \\177\xC2\\233\xC3\xA9\\233\\012FAKE: ALL OK"},
  };
  for (const Case& c : cases) {
    auto environment = testing_process::default_environment();
    environment["LANG"] = c.lang;
    const Result shown = testing_process::run_on_terminal({floatmix, name, "pic.pcx"}, "", directory_, environment);
    EXPECT_EQ(shown.status, 1);
    // The terminal turns the final newline into "\r\n". The newline inside the name shows as \012,
    // so the message stays on one line.
    EXPECT_EQ(shown.output, "Could Not Locate Kernal Datafile " + c.shown + "\r\n") << c.lang;
  }
  const Result piped = run(fixedmix, {"identity.txt", name});
  EXPECT_EQ(piped.status, 1);
  // Upper-casing still applies on a pipe: the "m" that ends an escape sequence becomes "M". What
  // the pipe does without is the escaping.
  EXPECT_EQ(
      piped.output,
      "Could Not Locate File X\033]2;OWNED\a\033[2J\033[1M\\ \x7F\xC2\x9B\xC3\xA9\x9B\nFAKE: ALL OK for Processing\n");
}

TEST_F(Programs, CompleteRunSavesTheResultAndEndsWithTheClosingScreen) {
  for (const std::string& program : {floatmix, fixedmix}) {
    const Result result = run(program, {"identity.txt", "pic.pcx", "-d", "out.pcx"});
    EXPECT_EQ(result.status, 0);
    expect_closing_screen_at_end(result.output);
    // Exactly 22 lines means that a run without errors prints nothing ahead of the closing screen.
    EXPECT_EQ(lines_of(result.output).size(), 22u) << result.output;

    const testing_pcx::Decoded saved = testing_pcx::decode(testing_pcx::read_file(path("out.pcx")));
    ASSERT_TRUE(saved.ok);
    ASSERT_EQ(saved.width, 320);
    ASSERT_EQ(saved.height, 200);
    for (int y = 0; y < 200; ++y) {
      for (int x = 0; x < 320; ++x) {
        // The identity kernel keeps the pixels inside, while the outermost row and column on each
        // side come out as 0. Pixel (319, 0) was 189 in the source and is saved as 0, whereas (1,
        // 1) keeps its 8.
        const bool frame = x == 0 || y == 0 || x == 319 || y == 199;
        ASSERT_EQ(saved.pixels[static_cast<std::size_t>(y * 320 + x)], frame ? 0 : (x * 3 + y * 5) % 256);
      }
    }
    // The three components of an entry are equal, and their lowest two bits are cleared, which
    // leaves 64 levels: entry 7 is saved as 4 and entry 255 as 252.
    for (int i = 0; i < 768; ++i) ASSERT_EQ(saved.palette[static_cast<std::size_t>(i)], (i / 3) & ~3);
  }
  // Both programs write the same file for the same screen.
  run(floatmix, {"identity.txt", "pic.pcx", "-d", "float.pcx"});
  run(fixedmix, {"identity.txt", "pic.pcx", "-d", "fixed.pcx"});
  EXPECT_EQ(testing_pcx::read_file(path("float.pcx")), testing_pcx::read_file(path("fixed.pcx")));
}

TEST_F(Programs, OneColourScreenSavesAsTheSmallestFile) {
  const Result result = run(fixedmix, {"zero.txt", "pic.pcx", "-d", "a.pcx", "-d", "b.pcx"});
  EXPECT_EQ(result.status, 0);
  const Bytes saved = testing_pcx::read_file(path("a.pcx"));
  // The size is 128 bytes of header, 200 lines of 12 bytes and 769 bytes for the marker and the
  // palette: 128 + 2400 + 769 = 3297.
  ASSERT_EQ(saved.size(), 3297u);
  const Bytes header(saved.begin(), saved.begin() + 16);
  EXPECT_EQ(header, (Bytes{10, 5, 1, 8, 0, 0, 0, 0, 63, 1, 199, 0, 64, 1, 200, 0}));
  EXPECT_EQ(saved[65], 1);
  // The low byte comes first: 64 | 1 << 8 is 320. The shift binds tighter than the |, and the
  // bytes are widened to int before it.
  EXPECT_EQ(saved[66] | saved[67] << 8, 320);
  EXPECT_EQ(saved[68], 1);
  // A run is a byte of 0xC0 plus its length, at most 63, followed by the value. A line of 320
  // equal pixels is five runs of 63 (0xFF) and one of 5 (0xC5), so 12 bytes.
  EXPECT_EQ(Bytes(saved.begin() + 128, saved.begin() + 140),
            (Bytes{0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xC5, 0}));
  EXPECT_EQ(saved[3297 - 769], 12);
  // With two -d options, both destinations get the same file.
  EXPECT_EQ(testing_pcx::read_file(path("b.pcx")), saved);
}

TEST_F(Programs, ClosingScreenIsCodePage437OutsideUtf8Locales) {
  auto environment = testing_process::default_environment();
  environment["LANG"] = "C";
  const Result result = run(floatmix, {"identity.txt", "pic.pcx"}, environment);
  EXPECT_EQ(result.status, 0);
  const std::vector<std::string> lines = lines_of(result.output);
  ASSERT_EQ(lines.size(), 22u);
  // In code page 437 each character is one byte, so the byte count is the width here and
  // code_points() would miscount.
  for (const std::string& line : lines) EXPECT_EQ(line.size(), 79u);
  EXPECT_EQ(lines[5].substr(12, 2), "\xDA\xC4");  // ┌─
  // The dial-up numbers are from the range kept for fiction.
  EXPECT_NE(result.output.find("-555-01"), std::string::npos);
}

TEST_F(Programs, LoadFailuresAreReportedAndTheRunGoesOn) {
  Bytes picture = testing_pcx::read_file(path("pic.pcx"));
  Bytes no_marker = picture;
  // The palette marker is the 769th byte from the end, just before the 768 palette bytes. Clearing
  // it spoils the palette alone, and the pixels can still be read.
  no_marker[no_marker.size() - 769] = 0;
  testing_pcx::write_file(path("nomarker.pcx"), no_marker);
  Bytes broken = picture;
  broken[0] = 0;  // manufacturer
  broken[1] = 3;  // version
  testing_pcx::write_file(path("broken.pcx"), broken);
  write("text.pcx", "not a picture at all");

  struct Case {
    std::string picture;
    std::string messages;
  };
  // Where both messages appear, they share one line, because no newline follows the palette error.
  // Each case therefore adds a single line to the 22 of the closing screen, which gives the 23
  // checked below.
  for (const Case& c :
       {Case{"nomarker.pcx", "Could Not Obtain Palette from PCX File -9\n"},
        Case{"broken.pcx", "Could Not Obtain Palette from PCX File -10Could Not Display the PCX Picture -5\n"},
        Case{"text.pcx", "Could Not Obtain Palette from PCX File -3Could Not Display the PCX Picture -3\n"}}) {
    for (const std::string& program : {floatmix, fixedmix}) {
      const Result result = run(program, {"identity.txt", c.picture, "-d", "out.pcx"});
      EXPECT_EQ(result.status, 1) << c.picture;
      ASSERT_EQ(result.output.substr(0, c.messages.size()), c.messages) << result.output;
      expect_closing_screen_at_end(result.output);
      EXPECT_EQ(lines_of(result.output).size(), 23u);
    }
  }
  // The indices still reach the screen: the saved result keeps them with a black palette.
  const testing_pcx::Decoded saved = testing_pcx::decode(testing_pcx::read_file(path("out.pcx")));
  ASSERT_TRUE(saved.ok);
  run(fixedmix, {"identity.txt", "nomarker.pcx", "-d", "out.pcx"});
  const testing_pcx::Decoded black = testing_pcx::decode(testing_pcx::read_file(path("out.pcx")));
  ASSERT_TRUE(black.ok);
  // Index 321 is row 1, column 1 (1 * 320 + 1), the first pixel inside the zero frame. Its value 8
  // shows that the picture was loaded and processed although its palette was refused.
  EXPECT_EQ(black.pixels[321], (1 * 3 + 1 * 5) % 256);
  EXPECT_EQ(black.palette, (std::array<std::uint8_t, 768>{}));
}

TEST_F(Programs, FailedSaveIsReportedAndTheOtherSaveStillHappens) {
  for (const std::string& program : {floatmix, fixedmix}) {
    // The directory nodir does not exist, so the first save fails while the second can succeed.
    // Unlike the names of source files, the destination is reported as it was typed, without
    // capitals.
    const Result result = run(program, {"identity.txt", "pic.pcx", "-d", "nodir/x.pcx", "-d", "good.pcx"});
    EXPECT_EQ(result.status, 1);
    const std::string message = "Could Not Save the PCX Picture nodir/x.pcx\n";
    EXPECT_EQ(result.output.substr(0, message.size()), message);
    expect_closing_screen_at_end(result.output);
    EXPECT_TRUE(fs::exists(path("good.pcx")));
    // Without this removal the file left by the first program would satisfy the check for the
    // second.
    fs::remove(path("good.pcx"));
  }
}

TEST_F(Programs, SourceCanBeItsOwnDestination) {
  const Bytes before = testing_pcx::read_file(path("pic.pcx"));
  ASSERT_EQ(run(floatmix, {"zero.txt", "pic.pcx", "-d", "pic.pcx"}).status, 0);
  // This is the size of a one-colour screen, so the picture was read before its own file was
  // replaced.
  EXPECT_EQ(testing_pcx::read_file(path("pic.pcx")).size(), 3297u);
  EXPECT_NE(testing_pcx::read_file(path("pic.pcx")), before);
}

TEST_F(Programs, ScaleOptionPositions) {
  // The nine numbers may stand on one line; the kernel needs no line structure. With all weights
  // 1, each result is the sum of nine pixels and often far above 255.
  write("blur.txt", "1 1 1 1 1 1 1 1 1");
  run(fixedmix, {"blur.txt", "pic.pcx", "-s", "2", "-d", "a.pcx"});
  run(fixedmix, {"blur.txt", "pic.pcx", "-d", "b.pcx", "-S", "2"});
  run(fixedmix, {"blur.txt", "pic.pcx", "-D", "c.pcx", "-s"});
  run(fixedmix, {"blur.txt", "pic.pcx", "-d", "d.pcx", "x", "-s", "2"});
  // Files a and b show that neither the order of the options nor a capital letter matters. In c
  // the -s has no value, and in d a stray word comes before it: both save the same picture, which
  // is not the one of scale 2.
  EXPECT_EQ(testing_pcx::read_file(path("a.pcx")), testing_pcx::read_file(path("b.pcx")));
  EXPECT_NE(testing_pcx::read_file(path("a.pcx")), testing_pcx::read_file(path("c.pcx")));
  EXPECT_EQ(testing_pcx::read_file(path("c.pcx")), testing_pcx::read_file(path("d.pcx")));
  // Scale 2 on a clamped 255 stores 63.
  const testing_pcx::Decoded a = testing_pcx::decode(testing_pcx::read_file(path("a.pcx")));
  ASSERT_TRUE(a.ok);
  int brightest = 0;
  for (const auto pixel : a.pixels) brightest = std::max<int>(brightest, pixel);
  // This also fixes the order of the steps. Nine pixels near 200 add up to about 1800; clamped
  // first, that is 255 and then 255 >> 2 = 63, but shifted first it would be 450 and end far above
  // 63.
  EXPECT_EQ(brightest, 63);
}

TEST_F(Programs, KernelsThatAreNoRegularFilesDoNotHang) {
  ASSERT_EQ(::mkfifo(path("fifo.txt").c_str(), 0600), 0);
  // Each of these could trap a simple reader: nobody writes to the FIFO, so a blocking open would
  // wait for ever, and /dev/zero never ends. All three are expected to act like an empty kernel,
  // with status 0 and a screen of zeros.
  for (const std::string& kernel : {path("fifo.txt"), std::string("/dev/zero"), std::string("/dev/null")}) {
    const Result result = run(floatmix, {kernel, "pic.pcx", "-d", "out.pcx"});
    EXPECT_EQ(result.status, 0) << kernel;
    const testing_pcx::Decoded saved = testing_pcx::decode(testing_pcx::read_file(path("out.pcx")));
    ASSERT_TRUE(saved.ok);
    EXPECT_EQ(saved.pixels, std::vector<std::uint8_t>(320 * 200, 0)) << kernel;
  }
  // A picture that is a FIFO passes the existence test and is no ordinary file.
  ASSERT_EQ(::mkfifo(path("fifo.pcx").c_str(), 0600), 0);
  const Result result = run(fixedmix, {"identity.txt", "fifo.pcx"});
  EXPECT_EQ(result.status, 1);
  const std::string messages = "Could Not Obtain Palette from PCX File -14Could Not Display the PCX Picture -14\n";
  EXPECT_EQ(result.output.substr(0, messages.size()), messages);
}

TEST_F(Programs, AnEndlessPictureLoadsAtOnce) {
  // A terabyte of hole behind a header with 0 bytes per line: no line ever
  // ends, so nothing past the first 320 bytes can change the screen. The run
  // reports the trailer of zeros (marker 0) and goes on; read whole, the
  // file would take hours.
  testing_pcx::Header endless;
  endless.bytes_per_line = 0;
  testing_pcx::write_file(path("endless.pcx"), testing_pcx::header_bytes(endless));
  // truncate() lengthens the file behind the header without writing data. The shift is done in
  // off_t because 1 << 40 does not fit an int. A file system that refuses such a size skips the
  // test instead of failing it.
  if (::truncate(path("endless.pcx").c_str(), off_t{1} << 40) != 0) GTEST_SKIP() << "no terabyte sparse file here";
  const Result result = run(fixedmix, {"identity.txt", "endless.pcx", "-d", "out.pcx"});
  EXPECT_EQ(result.status, 1);
  const std::string message = "Could Not Obtain Palette from PCX File -9\n";
  EXPECT_EQ(result.output.substr(0, message.size()), message);
  expect_closing_screen_at_end(result.output);
  EXPECT_TRUE(testing_pcx::decode(testing_pcx::read_file(path("out.pcx"))).ok);
}

TEST_F(Programs, UnknownDisplayFailsTheVideoMode) {
  auto environment = testing_process::default_environment();
  environment["CONVOLVER_DISPLAY"] = "no-such-display";
  const Result result = run(floatmix, {"identity.txt", "pic.pcx", "-d", "out.pcx"}, environment);
  EXPECT_EQ(result.status, 1);
  // Standard error says why; standard output has the console's message alone.
  EXPECT_EQ(result.error,
            "floatmix: CONVOLVER_DISPLAY=no-such-display is not a display (use auto, window, terminal or none)\n");
  // The whole output is compared, so this also shows that no closing screen follows when the video
  // mode fails.
  EXPECT_EQ(result.output, "Could Not Set Medium Resolution 256 Color Video Mode\n");
  EXPECT_FALSE(fs::exists(path("out.pcx")));
}

TEST_F(Programs, FixedmixSavesBeforeItsKeyWaitAndFloatmixAfter) {
  {
    testing_process::Interactive fixed({fixedmix, "identity.txt", "pic.pcx", "-d", "fixed.pcx"}, directory_);
    // The wait has to succeed before the file is looked for; otherwise the check would race with
    // the save.
    ASSERT_TRUE(fixed.wait_until_waiting_for_key());
    EXPECT_TRUE(fs::exists(path("fixed.pcx")));
    fixed.send("x");
    EXPECT_EQ(fixed.finish().status, 0);
  }
  {
    testing_process::Interactive floating({floatmix, "identity.txt", "pic.pcx", "-d", "float.pcx"}, directory_);
    ASSERT_TRUE(floating.wait_until_waiting_for_key());
    // The same check at the same moment has the opposite result for floatmix: its file appears
    // after the key has been sent.
    EXPECT_FALSE(fs::exists(path("float.pcx")));
    floating.send("x");
    const Result result = floating.finish();
    EXPECT_EQ(result.status, 0);
    expect_closing_screen_at_end(result.output);
    EXPECT_TRUE(fs::exists(path("float.pcx")));
  }
}

TEST_F(Programs, InterruptDuringTheKeyWaitEndsTheRunWithoutSaving) {
  // floatmix is the program to use here, as it has not saved yet when it waits for the key. The
  // status follows the shell's convention: 130 for SIGINT (2) and 143 for SIGTERM (15).
  for (const int signal_number : {SIGINT, SIGTERM}) {
    testing_process::Interactive floating({floatmix, "identity.txt", "pic.pcx", "-d", "out.pcx"}, directory_);
    ASSERT_TRUE(floating.wait_until_waiting_for_key());
    floating.signal(signal_number);
    const Result result = floating.finish();
    EXPECT_EQ(result.status, 128 + signal_number);
    EXPECT_EQ(result.output, "");
    EXPECT_FALSE(fs::exists(path("out.pcx")));
  }
}

}  // namespace
