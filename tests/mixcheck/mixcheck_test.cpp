// mixcheck against the real programs: every trace must store what the
// program stores at that pixel.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/pcx_fixture.hpp"
#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace {

using testing_process::Result;

const std::string mixcheck = MIXCHECK_PATH;
const std::string floatmix = FLOATMIX_PATH;
const std::string fixedmix = FIXEDMIX_PATH;

// One formula both fills pic.pcx and gives the tests their expected pixels, so neighbourhoods can
// be worked out without decoding the file. At (1, 1) it gives 37 + 11 + 1 = 49.
std::uint8_t picture_pixel(int x, int y) { return static_cast<std::uint8_t>((x * 37 + y * 11 + (x * y) % 7) % 256); }

// The first inner pixel whose neighbourhood satisfies `wanted`.
template <class Wanted>
std::pair<int, int> find_point(Wanted wanted) {
  // Leaving out the one-pixel frame keeps all of x - 1 to x + 1 and y - 1 to y + 1 inside the 320
  // x 200 picture. The scan runs row by row, so the same picture gives the same point every time.
  for (int y = 1; y < 199; ++y)
    for (int x = 1; x < 319; ++x)
      if (wanted(x, y)) return {x, y};
  // No pixel matched. The callers use the point as it comes, so a change to picture_pixel has to
  // leave a match for each condition.
  return {-1, -1};
}

std::pair<int, int> centre_of_one() {
  // A centre of 1 under the weight 0.49999997 puts the sum just below one half, where adding 0.5
  // in single precision decides the stored value.
  return find_point([](int x, int y) { return picture_pixel(x, y) == 1; });
}

// A neighbourhood bright enough for nine weights of 20 to wrap.
std::pair<int, int> bright_point() {
  return find_point([](int x, int y) {
    int sum = 0;
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) sum += picture_pixel(x + dx, y + dy);
    // The nine pixels must add up to at least 1639, since 1638 x 20 = 32760 still fits in 16 bits.
    // That is an average of about 182 a pixel.
    return sum * 20 > 32767;
  });
}

// The output with its prose lines joined again: every line end followed by an indent becomes one blank.
std::string unwrapped(const std::string& output) {
  std::string text;
  for (std::size_t i = 0; i < output.size(); ++i) {
    // A line end without an indent is kept, which is why expected texts can still contain
    // "\nSums". The bound on i + 1 keeps the last line end of the output from reading past it.
    if (output[i] == '\n' && i + 1 < output.size() && output[i + 1] == ' ') {
      while (i + 1 < output.size() && output[i + 1] == ' ') ++i;
      // The loop above stops on the last blank of the indent and the for loop steps past it, so
      // "a\n    b" becomes "a b".
      text.push_back(' ');
    } else {
      text.push_back(output[i]);
    }
  }
  return text;
}

// Each test gets a fixture of its own, with a new scratch directory that already holds pic.pcx.
// The programs are started in that directory, so the tests pass bare file names as arguments and
// use path() only for their own reading and writing.
class Mixcheck : public ::testing::Test {
 protected:
  void SetUp() override { testing_pcx::write_file(path("pic.pcx"), testing_pcx::picture(picture_pixel)); }
  std::string path(const std::string& name) const { return scratch_ / name; }
  void write(const std::string& name, const std::string& text) const {
    // The text is copied byte for byte and no line end is added, so a kernel can end right after
    // its last digit or contain control bytes.
    testing_pcx::write_file(path(name), testing_pcx::Bytes(text.begin(), text.end()));
  }
  Result run(std::vector<std::string> args) const { return testing_process::run(args, "", directory_); }

  // The value the real program stores at (x, y).
  int program_value(const std::string& program, const std::string& kernel, const std::string& scale, int x, int y) {
    run({program, kernel, "pic.pcx", "-s", scale, "-d", "out.pcx"});
    const testing_pcx::Decoded saved = testing_pcx::decode(testing_pcx::read_file(path("out.pcx")));
    EXPECT_TRUE(saved.ok);
    return saved.ok ? saved.pixels[static_cast<std::size_t>(y * 320 + x)] : -1;
  }

  static int stored_in(const std::string& output) {
    // Searches from the end for the last "Stored:", whose colon keeps the line "Stored at scale 4"
    // from matching. The 7 skips the word and its colon, and std::stoi skips the blanks before the
    // number. Without such a line the result is -1, which equals no pixel.
    const std::size_t at = output.rfind("Stored:");
    return at == std::string::npos ? -1 : std::stoi(output.substr(at + 7));
  }

  testing_support::ScratchDirectory scratch_{"mixcheck"};
  // Bound to the path of scratch_, so it must stay declared after it: members are initialised in
  // the order of their declaration.
  const std::string& directory_ = scratch_.path();
};

TEST_F(Mixcheck, TracesStoreWhatTheProgramsStore) {
  write("wrap.txt", "20 20 20\n20 20 20\n20 20 20\n");
  write("edge.txt", "-1 -1 -1 -1 8 -1 -1 -1 -1");
  // Large enough for single products to wrap: 1000 x 33 = 33000 is above 32767, and -2000 x 17 =
  // -34000 is below -32768.
  write("big.txt", "300 -7 1000 2 -2000 5 40 1 9");
  write("box.txt",
        "0.11111111 0.11111111 0.11111111 0.11111111 0.11111111 0.11111111 0.11111111 0.11111111 0.11111111");
  write("tie.txt", "0 0 0 0 0.49999997 0 0 0 0");
  // Both numbers are beyond single precision and become infinities of opposite sign, so where both
  // pixels are above 0 the sum is infinity minus infinity, a NaN.
  write("huge.txt", "1e39 0 0 0 -1e39 0 0 0 0");
  // The weights add up to 2.2 - 4 x 0.3 = 1, so flat areas keep their brightness before the scale
  // is applied, while edges can leave 0 to 255 on either side.
  write("sharp.txt", "0 -0.3 0 -0.3 2.2 -0.3 0 -0.3 0");
  struct Case {
    std::string variant, kernel, scale;
  };
  // wrap.txt runs in both variants: its sums reach 45900, which wraps in 16 bits but is merely
  // clamped in floating point.
  const std::vector<Case> cases = {{"fixed", "wrap.txt", "0"},  {"fixed", "edge.txt", "1"}, {"fixed", "big.txt", "0"},
                                   {"float", "box.txt", "0"},   {"float", "tie.txt", "0"},  {"float", "huge.txt", "0"},
                                   {"float", "sharp.txt", "2"}, {"float", "wrap.txt", "3"}};
  // Pixels across the picture, one whose centre is 1 for the rounding tie, one that wraps.
  const std::vector<std::pair<int, int>> points = {{1, 1},     {160, 100},      {318, 198},    {77, 3},
                                                   {200, 150}, centre_of_one(), bright_point()};

  // The program runs once for each kernel and its saved picture answers for all seven points,
  // while mixcheck runs anew for each point, 56 traces in all.
  for (const Case& c : cases) {
    const std::string& program = c.variant == "float" ? floatmix : fixedmix;
    run({program, c.kernel, "pic.pcx", "-s", c.scale, "-d", "out.pcx"});
    const testing_pcx::Decoded saved = testing_pcx::decode(testing_pcx::read_file(path("out.pcx")));
    // Has to stop the test here, because the loop below indexes the decoded pixels.
    ASSERT_TRUE(saved.ok);
    for (const auto& [x, y] : points) {
      const std::string point = std::to_string(x) + "," + std::to_string(y);
      const Result trace = run({mixcheck, c.variant, c.kernel, c.scale, "pic.pcx", point});
      EXPECT_EQ(trace.status, 0) << trace.output;
      // Pixels lie row by row, 320 to a row, so (160, 100) is at 100 x 320 + 160 = 32160.
      EXPECT_EQ(stored_in(trace.output), saved.pixels[static_cast<std::size_t>(y * 320 + x)])
          << c.kernel << " at " << point << "\n"
          << trace.output;
    }
  }
}

TEST_F(Mixcheck, MarksWrapsAndRoundings) {
  write("wrap.txt", "20 20 20 20 20 20 20 20 20");
  write("tie.txt", "0 0 0 0 0.49999997 0 0 0 0");
  const auto [bright_x, bright_y] = bright_point();
  const Result wrap =
      run({mixcheck, "fixed", "wrap.txt", "pic.pcx", std::to_string(bright_x) + "," + std::to_string(bright_y)});
  // The line end in the pattern ties the mark to the end of a line, so the word within a sentence
  // does not count.
  EXPECT_NE(wrap.output.find(" wrapped\n"), std::string::npos) << wrap.output;
  const auto [x, y] = centre_of_one();
  const Result tie = run({mixcheck, "float", "tie.txt", "pic.pcx", std::to_string(x) + "," + std::to_string(y)});
  // 0.49999997 + 0.5 lies exactly halfway between 1 and the float below it, and rounding to even
  // gives 1. The line end makes sure the value shown is a plain 1.
  EXPECT_NE(tie.output.find("Rounded half up:      1\n"), std::string::npos) << tie.output;
  EXPECT_EQ(stored_in(tie.output), 1);
}

// Three exit statuses are told apart: 0 for a finished analysis, 1 for a kernel or picture that
// cannot be read in full, and 2 for wrong arguments. A pixel outside the picture counts among the
// wrong arguments.
TEST_F(Mixcheck, KernelMessagesAndExitStatus) {
  write("cut.txt", "1 2 0.5 3 4 5 6 7 8\n");
  write("clean.txt", "1 2 1\n2 4 2\n1 2 1\n");
  write("short.txt", "1 2 3\n");
  const Result cut = run({mixcheck, "fixed", "cut.txt"});
  EXPECT_EQ(cut.status, 1);
  EXPECT_NE(cut.output.find("weight 3 (row 1, column 3): '0.5' is not an integer;"), std::string::npos) << cut.output;
  const Result clean = run({mixcheck, "fixed", "clean.txt", "4"});
  EXPECT_EQ(clean.status, 0);
  // The weights add up to 16, so the highest sum is 16 x 255 = 4080, which is clamped to 255, and
  // 255 >> 4 = 15.
  EXPECT_NE(clean.output.find("0 to 15."), std::string::npos) << clean.output;
  EXPECT_EQ(run({mixcheck, "float", "short.txt"}).status, 1);
  EXPECT_EQ(run({mixcheck, "float", "missing.txt"}).status, 1);
  EXPECT_EQ(run({mixcheck, "fixed", "clean.txt", "missing.pcx", "5,5"}).status, 1);
  EXPECT_EQ(run({mixcheck, "fixed", "clean.txt", "pic.pcx", "400,5"}).status, 2);
  EXPECT_EQ(run({mixcheck, "double", "clean.txt"}).status, 2);
  EXPECT_EQ(run({mixcheck}).status, 2);
  const Result help = run({mixcheck, "--help"});
  EXPECT_EQ(help.status, 0);
  // rfind from position 0 can match only at the very start, so this checks what the output begins
  // with.
  EXPECT_EQ(help.output.rfind("Usage: mixcheck", 0), 0u);
  // --help anywhere, even beside a usage error.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{mixcheck, "float", "clean.txt", "--help"},
        std::vector<std::string>{mixcheck, "fixed", "clean.txt", "pic.pcx", "--frobnicate", "--help"}}) {
    const Result anywhere = run(args);
    EXPECT_EQ(anywhere.status, 0);
    EXPECT_EQ(anywhere.output, help.output);
  }
  // A weight that is not its number as written gets the programs' words.
  write("outside.txt", "40000 0 0 0 1 0 0 0 0");
  // 40000 does not fit in 16 bits, and 40000 - 65536 = -25536. The message is longer than a line,
  // so it is compared after unwrapping.
  EXPECT_NE(unwrapped(run({mixcheck, "fixed", "outside.txt"}).output)
                .find("Outside -32768..32767, weights are read modulo 65536: weight 1 (row 1, column 1) '40000' as "
                      "-25536.\n"),
            std::string::npos);
  // Everything fits 80 columns.
  for (const Result& result : {cut, clean, help}) {
    std::size_t start = 0;
    // Measures each line up to its line end, which is not counted itself.
    for (std::size_t end; (end = result.output.find('\n', start)) != std::string::npos; start = end + 1) {
      EXPECT_LE(end - start, 80u) << result.output.substr(start, end - start);
    }
  }
}

TEST_F(Mixcheck, ReportCountsAgreeWithTheProgramsResult) {
  write("edge.txt", "-1 -1 -1 -1 8 -1 -1 -1 -1");
  const Result report = run({mixcheck, "fixed", "edge.txt", "pic.pcx", "--report"});
  ASSERT_EQ(report.status, 0) << report.output;
  // The test's own count of sums below 0 and above 255.
  int low = 0, high = 0;
  for (int y = 1; y < 199; ++y) {
    for (int x = 1; x < 319; ++x) {
      // The loops below subtract the centre once along with its eight neighbours, so starting from
      // nine times the centre leaves the weight of 8 that edge.txt has.
      int sum = 9 * picture_pixel(x, y);
      for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) sum -= picture_pixel(x + dx, y + dy);
      low += sum < 0;
      high += sum > 255;
    }
  }
  // Counts are right-aligned in six places, so 42 is preceded by four more blanks. There are 318 x
  // 198 = 62964 inner pixels, so a count has at most five digits and the padding cannot go
  // negative.
  EXPECT_NE(report.output.find("clamped low (sum below 0):    " + std::string(6 - std::to_string(low).size(), ' ') +
                               std::to_string(low)),
            std::string::npos)
      << report.output;
  EXPECT_NE(report.output.find("clamped high (sum above 255): " + std::string(6 - std::to_string(high).size(), ' ') +
                               std::to_string(high)),
            std::string::npos)
      << report.output;
  // No sum can wrap with this kernel, as its extremes are 8 x 255 = 2040 and -2040.
  EXPECT_NE(report.output.find("wrapped in 16 bits:                0"), std::string::npos);
  // The histogram's first bin holds the program's zeros inside the frame (and no others below 16).
  run({fixedmix, "edge.txt", "pic.pcx", "-d", "out.pcx"});
  // Neither the program's run nor the report was given a scale, so the two can be compared only as
  // long as both take the same one by default.
  const testing_pcx::Decoded saved = testing_pcx::decode(testing_pcx::read_file(path("out.pcx")));
  ASSERT_TRUE(saved.ok);
  int first_bin = 0;
  for (int y = 1; y < 199; ++y)
    for (int x = 1; x < 319; ++x) first_bin += saved.pixels[static_cast<std::size_t>(y * 320 + x)] < 16;
  const std::string bin = std::to_string(first_bin);
  EXPECT_NE(report.output.find("    0.. 15 " + std::string(6 - bin.size(), ' ') + bin), std::string::npos)
      << report.output;
}

TEST_F(Mixcheck, UsageErrorsSayWhatWasWrongFirst) {
  write("k.txt", "1 2 1 2 4 2 1 2 1");
  struct Case {
    std::vector<std::string> args;
    // The message alone; the "mixcheck: " before it and the empty line after it are added in the
    // comparison.
    std::string what;
  };
  for (const Case& c : {
           Case{{}, "give float or fixed, then a kernel file"},
           Case{{"double", "k.txt"}, "'double' is neither float nor fixed"},
           Case{{"fixed", "k.txt", "pic.pcx", "400,5"}, "pixel 400,5 is outside the picture (x 0 to 319, y 0 to 199)"},
           Case{{"fixed", "k.txt", "--frobnicate"}, "unknown option '--frobnicate'"},
           Case{{"fixed", "k.txt", "pic.pcx", "--reprot"}, "unknown option '--reprot'"},
           Case{{"fixed", "k.txt", "pic.pcx", "five"}, "'five' is neither X,Y nor --report"},
           Case{{"fixed", "k.txt", "-s"}, "-s needs a whole number after it"},
           Case{{"fixed", "k.txt", "-s", "x", "pic.pcx", "5,5"}, "-s needs a whole number after it"},
           Case{{"fixed", "k.txt", "pic.pcx"}, "the picture needs X,Y or --report after it"},
           Case{{"fixed", "k.txt", "pic.pcx", "5,5", "6,6"}, "too many arguments, from '6,6' on"},
           // An unknown option is named before any other error, wherever it stands.
           Case{{"--frobnicate"}, "unknown option '--frobnicate'"},
           Case{{"double", "k.txt", "pic.pcx", "-x"}, "unknown option '-x'"},
           Case{{"fixed", "k.txt", "-s", "--frobnicate"}, "unknown option '--frobnicate'"},
           Case{{"fixed", "k.txt", "-s", "1", "pic.pcx", "5,5", "-s", "2"},
                "the scale is given twice, the second time at '-s'"},
           Case{{"fixed", "k.txt", "1", "-s", "2"}, "the scale is given twice, the second time at '1'"},
           Case{{"fixed", "k.txt", "pic.pcx", "-s", "2", "5,5"},
                "-s N goes right after the kernel or at the end, not before '5,5'"},
           Case{{"fixed", "k.txt", "pic.pcx", "5,5", "-s"}, "-s needs a whole number after it"},
       }) {
    std::vector<std::string> args = c.args;
    // The program's path goes in front here, so a case lists just the arguments and {} means a
    // bare call.
    args.insert(args.begin(), mixcheck);
    // run_apart returns the two output streams separately, which lets the test demand that a usage
    // error leaves standard output empty.
    const Result result = testing_process::run_apart(args, "", directory_);
    EXPECT_EQ(result.status, 2);
    EXPECT_EQ(result.output, "");
    // Compares everything ahead of the usage text, so the message has to come first, with one
    // empty line after it and nothing else in between.
    EXPECT_EQ(result.error.substr(0, result.error.find("Usage:")), "mixcheck: " + c.what + "\n\n");
  }
}

TEST_F(Mixcheck, ScaleAlsoAsTheProgramsTakeIt) {
  write("k.txt", "1 2 1 2 4 2 1 2 1");
  // The bare number after the kernel serves as the reference. The other spellings must give the
  // same output to the byte, not just the same stored value.
  const Result plain = run({mixcheck, "fixed", "k.txt", "4", "pic.pcx", "5,5"});
  EXPECT_EQ(plain.status, 0);
  EXPECT_NE(plain.output.find("Stored at scale 4"), std::string::npos) << plain.output;
  EXPECT_EQ(run({mixcheck, "fixed", "k.txt", "-s", "4", "pic.pcx", "5,5"}).output, plain.output);
  // After the rest, as the programs take it behind the picture.
  EXPECT_EQ(run({mixcheck, "fixed", "k.txt", "pic.pcx", "5,5", "-s", "4"}).output, plain.output);
  EXPECT_EQ(run({mixcheck, "fixed", "k.txt", "-s", "4"}).output, run({mixcheck, "fixed", "k.txt", "4"}).output);
  EXPECT_EQ(run({mixcheck, "fixed", "k.txt", "-S", "4"}).output, run({mixcheck, "fixed", "k.txt", "4"}).output);
}

// `count` lines of `output` from the one starting with `first`.
std::vector<std::string> lines_from(const std::string& output, const std::string& first, std::size_t count) {
  std::vector<std::string> lines;
  std::size_t at = output.find(first);
  // The result is empty when `first` does not occur and can be shorter than `count`, so callers
  // assert its size before they index into it.
  while (at != std::string::npos && at < output.size() && lines.size() < count) {
    const std::size_t end = output.find('\n', at);
    lines.push_back(output.substr(at, end - at));
    at = end + 1;
  }
  return lines;
}

TEST_F(Mixcheck, TablesStayInColumnsForLongValues) {
  // Mixes signs, very large and very small numbers and plain ones, so that a column too narrow for
  // its longest value would push its line out of step.
  write("long.txt", "-0.33333334 1e-7 123456.7 1e38 0.1 0.1 -1e38 1 1");
  const auto [x, y] = centre_of_one();
  const Result result = run({mixcheck, "float", "long.txt", "pic.pcx", std::to_string(x) + "," + std::to_string(y)});
  // Right-aligned columns of one width: every line of a table is as long as its heading,
  // and every value stands apart from the next.
  const std::vector<std::string> matrix = lines_from(result.output, "     ", 4);
  ASSERT_EQ(matrix.size(), 4u) << result.output;
  for (const std::string& line : matrix) EXPECT_EQ(line.size(), matrix[0].size()) << line;
  // Values are shown with nine significant digits, so 1e38 appears as the float nearest to it,
  // 9.99999968e+37, and 0.1 as 0.100000001.
  EXPECT_EQ(matrix[2], "row 2   9.99999968e+37      0.100000001      0.100000001");
  // One heading and nine weights make ten lines.
  const std::vector<std::string> trace = lines_from(result.output, "weight  row  column", 10);
  ASSERT_EQ(trace.size(), 10u) << result.output;
  for (const std::string& line : trace) {
    // A remark about rounding may follow the last column. It is cut off before the lengths are
    // compared, and a line without one is taken whole.
    const std::string table_part = line.substr(0, line.find("  rounded"));
    EXPECT_EQ(table_part.size(), trace[0].size()) << line;
  }
  // Rows, columns and weights counted from 1 in every part of the output.
  EXPECT_EQ(result.output.find("row 0"), std::string::npos);
  EXPECT_EQ(result.output.find("column 0"), std::string::npos);
  EXPECT_NE(unwrapped(result.output).find("weight 4 (row 2, column 1): '1e38' is held as"), std::string::npos)
      << result.output;
}

TEST_F(Mixcheck, IdenticalWeightsShareOneNote) {
  write("box.txt",
        "0.11111111 0.11111111 0.11111111 0.11111111 0.11111111 0.11111111 0.11111111 0.11111111 "
        "0.11111111");
  // 0.5 is a power of two and is held exactly, so its four weights get no note. 0.1 stands at
  // weights 1, 3, 7 and 9 and shares one, while the single 0.3 is named by its row and column.
  write("pairs.txt", "0.1 0.5 0.1 0.5 0.3 0.5 0.1 0.5 0.1");
  const Result box = run({mixcheck, "float", "box.txt"});
  EXPECT_NE(unwrapped(box.output)
                .find("Not exact in single precision: all nine weights, each '0.11111111', are held as "
                      "0.111111111938953399658203125\nSums"),
            std::string::npos)
      << box.output;
  const Result pairs = run({mixcheck, "float", "pairs.txt"});
  // The two notes stand on lines of their own in the output, and unwrapping joins them with one
  // blank. "Sums" starts without an indent, so its line end remains.
  EXPECT_NE(unwrapped(pairs.output)
                .find("Not exact in single precision: weights 1, 3, 7 and 9, each '0.1', are held as "
                      "0.100000001490116119384765625 weight 5 (row 2, column 2): '0.3' is held as "
                      "0.300000011920928955078125\nSums"),
            std::string::npos)
      << pairs.output;
}

TEST_F(Mixcheck, LoadingStatusesInWords) {
  write("k.txt", "0 0 0 0 1 0 0 0 0");
  // Every byte is 'x', which is 120, so neither the first byte nor the version byte has the value
  // a PCX header needs.
  write("text.pcx", std::string(2000, 'x'));
  const Result result = run({mixcheck, "fixed", "k.txt", "text.pcx", "5,5"});
  EXPECT_EQ(result.status, 1);
  EXPECT_NE(unwrapped(result.output)
                .find("Picture text.pcx: palette status -10 (the version byte is not 5), picture status -5 (the "
                      "first byte is not 10, so it is no PCX file); the programs report the failure and go on.\n"
                      "The programs' hint on standard error: 'text.pcx' is a text file, which the programs cannot "
                      "show (they read PCX pictures of 8 bits in one plane); make one with: topcx text.pcx "
                      "text-8bit.pcx\n"),
            std::string::npos)
      << result.output;
  // A picture that loads but is not 320 x 200: how the programs place it.
  testing_pcx::Header header;
  // The header stores the last column and row, not the size, so 99 and 49 describe a picture of
  // 100 x 50.
  header.xmax = 99;
  header.ymax = 49;
  header.bytes_per_line = 100;
  testing_pcx::Bytes small = testing_pcx::header_bytes(header);
  // A byte below 192 stands for a single pixel in PCX run coding, so 100 x 50 bytes of 7 are the
  // whole picture without any count bytes.
  small.resize(small.size() + 100 * 50, 7);
  const testing_pcx::Bytes trailer = testing_pcx::gray_trailer();
  // The colour table is appended last because it is looked for at the end of the file.
  small.insert(small.end(), trailer.begin(), trailer.end());
  testing_pcx::write_file(path("small.pcx"), small);
  const Result placed = run({mixcheck, "fixed", "k.txt", "small.pcx", "5,5"});
  // An unusual size is no failure, and pixel 5,5 lies inside the part the small picture covers.
  EXPECT_EQ(placed.status, 0) << placed.output;
  EXPECT_NE(unwrapped(placed.output)
                .find("The programs' hint on standard error: 'small.pcx' is 100 x 50, not 320 x 200: it sits in the "
                      "top-left corner, and the rest of the screen stays colour 0\n"),
            std::string::npos)
      << placed.output;
}

// Eight ones and a number of millions of digits: read once, in memory that
// does not grow with it, and shown by its start and its length.
TEST_F(Mixcheck, AHugeNumberIsReadInLinearTimeAndShownShort) {
  // 33554432 digits, so a copy of the number would take 32768 KiB.
  const std::size_t digits = 32 << 20;
  write("huge.txt", "1 1 1 1 1 1 1 1 " + std::string(digits, '1'));
  write("small.txt", "1 1 1 1 1 1 1 1 1");
  for (const std::string variant : {"float", "fixed"}) {
    const long small_peak_kb = run({mixcheck, variant, "small.txt"}).peak_resident_kb;
    const Result result = run({mixcheck, variant, "huge.txt"});
    EXPECT_EQ(result.status, 0) << result.output;
    EXPECT_LT(result.output.size(), 2000u) << result.output;
    // Against the same run on a short kernel, so that a sanitizer's own memory does not count.
    EXPECT_LT(result.peak_resident_kb - small_peak_kb, static_cast<long>(digits / 1024 / 4));
    if (variant == "float") {
      EXPECT_NE(unwrapped(result.output)
                    .find("weight 9 (row 3, column 3): '11111111111111111111...' (" + std::to_string(digits) +
                          " characters) is"),
                std::string::npos)
          << result.output;
    }
  }
  // The exponent that overflowed a long: the scanner's clamp holds it.
  write("exponent.txt", "10e9223372036854775807 1 1 1 1 1 1 1 1");
  // 9223372036854775807 is the largest 64-bit long. The second digit of the 10 raises the power of
  // ten by one more, which no longer fits.
  const Result exponent = run({mixcheck, "float", "exponent.txt"});
  EXPECT_EQ(exponent.status, 0);
  EXPECT_NE(exponent.output.find("'10e9223372036854775807' is held as inf"), std::string::npos) << exponent.output;
}

// Outside text that mixcheck echoes (the kernel's name, the text after its
// ninth number, the picture's name) cannot drive a terminal: there its
// control bytes show as \ooo; a pipe gets them as they are.
TEST_F(Mixcheck, OutsideTextIsEscapedOnATerminalOnly) {
  // The name holds an escape sequence that sets a terminal's title, ended by the BEL byte \a,
  // which is octal 007 and so has to appear as \007.
  const std::string kernel = "k\033]2;OWNED\a.txt";
  const std::string picture = "p\033[1m.pcx";
  write(kernel, "1 1 1 1 1 1 1 1 1 x\033[2J\n");
  testing_pcx::write_file(path(picture), testing_pcx::picture(picture_pixel));
  const std::vector<std::string> argv = {mixcheck, "float", kernel, picture, "5,5"};

  const Result shown = testing_process::run_on_terminal(argv, "", directory_);
  EXPECT_EQ(shown.status, 0) << shown.output;
  // Looks for the escape byte anywhere, so mixcheck may not send sequences of its own to the
  // terminal here either.
  EXPECT_EQ(shown.output.find('\033'), std::string::npos) << shown.output;
  for (const char* text : {"Kernel k\\033]2;OWNED\\007.txt", "'x\\033[2J'", "Picture p\\033[1m.pcx"}) {
    EXPECT_NE(shown.output.find(text), std::string::npos) << text << " in\n" << shown.output;
  }
  // The same arguments and files as before, so the kind of output is what makes the difference,
  // and the names must come through unchanged.
  const Result piped = run(argv);
  EXPECT_EQ(piped.status, 0) << piped.output;
  for (const std::string& text : {"Kernel " + kernel, std::string("'x\033[2J'"), "Picture " + picture}) {
    EXPECT_NE(piped.output.find(text), std::string::npos) << text << " in\n" << piped.output;
  }
}

}  // namespace
