/*
 * Checks a kernel file, and optionally a picture, against the arithmetic of floatmix or fixedmix
 * and prints the findings. The command line becomes either a request or a usage error; a request
 * then selects one instantiation of a single checking routine, float or 16-bit integer. That
 * routine reads the kernel, prints its weights, reading notes and possible results, and only then
 * loads a picture into the emulated machine's video memory, which the trace and the counts read.
 * The exit status is gathered on the way: a stopped read or an unusable picture makes it 1, but
 * the output goes on.
 */
#include "mixcheck/mixcheck.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "convolve/convolve_rows.hpp"
#include "dos/machine.hpp"
#include "dos/video.hpp"
#include "kernel/kernel_notes.hpp"
#include "mixcheck/kernel_analysis.hpp"
#include "mixcheck/pixel_trace.hpp"
#include "run/load.hpp"
#include "run/picture_hints.hpp"
#include "sys/ascii.hpp"
#include "sys/open_for_reading.hpp"
#include "sys/terminal_text.hpp"
#include "text/status_meaning.hpp"

namespace convolver {
namespace {

constexpr int exit_clean = 0;
constexpr int exit_unclean = 1;
constexpr int exit_usage = 2;

constexpr const char* usage_text =
    "Usage: mixcheck float|fixed KERNEL [-s N]\n"
    "       mixcheck float|fixed KERNEL [-s N] PICTURE X,Y [-s N]\n"
    "       mixcheck float|fixed KERNEL [-s N] PICTURE --report [-s N]\n"
    "       mixcheck --help\n"
    "\n"
    "Shows the nine weights as floatmix (float) or fixedmix (fixed) reads them\n"
    "from KERNEL, where and why a read stopped, and what the kernel can store\n"
    "at the scale N (default 0), given once: right after KERNEL (as -s N, or N\n"
    "alone) or at the end, as the programs take it. With PICTURE and X,Y it\n"
    "traces the output pixel at (X, Y), 0,0 being the top-left pixel, weight by\n"
    "weight in the program's own arithmetic; with --report it counts clamped and\n"
    "wrapped outputs over the whole picture. Weights, rows and columns of the\n"
    "kernel are counted from 1, row by row. --help, anywhere, shows this text.\n"
    "\n"
    "Exit status: 0 when the kernel reads whole and cleanly, 1 when a read\n"
    "stopped early or the picture cannot be used, 2 on a usage error.\n";

// What follows the kernel on the command line decides the mode: nothing, a pixel, or --report.
enum class Mode { kernel_only, trace, report };

// The parsed command line. The two file names are borrowed pointers into the argument array, so a
// request must not outlive it. The defaults describe the shortest valid call, a kernel alone at
// scale 0.
struct Request {
  bool floating = false;
  const char* kernel_file = nullptr;
  std::int16_t scale = 0;
  const char* picture = nullptr;
  Mode mode = Mode::kernel_only;
  // Set only in trace mode, and then already known to be on the screen.
  int x = 0, y = 0;
};

// -s or -S, as the programs match their own.
bool is_scale_option(const char* argument) { return is_option(argument, OptionName::scale); }

// X,Y as two decimal integers.
bool read_pixel(const char* text, int& x, int& y) {
  // The third conversion catches trailing text: "10,20" fills two fields and passes, "10,20x"
  // fills three and fails, "10" fills one and fails. A failed call may still have written x, so
  // callers use the pixel only on true.
  char extra = 0;
  return std::sscanf(text, "%d,%d%c", &x, &y, &extra) == 2;
}

// An argument that looks like an option mixcheck does not have: not a
// number (a negative scale) nor a pixel (a negative X).
bool is_unknown_option(const char* argument) {
  // Here x and y only satisfy read_pixel's signature. A lone "-" passes as a file name, and so
  // does "-3,4" as a pixel, which parse_request can then reject as outside the picture, a clearer
  // message than "unknown option".
  int x = 0, y = 0;
  return argument[0] == '-' && argument[1] != '\0' && !is_scale_option(argument) &&
         std::strcmp(argument, "--report") != 0 && !is_whole_number(argument) && !read_pixel(argument, x, y);
}

// What is wrong with a command line, said before the usage text.
struct UsageError {
  std::string what;
};

// Turns the arguments into a request, or into the first error found. The order of the checks
// matters: options are removed from the list before the picture arguments are counted, so that
// what remains is either nothing or a picture and its action.
std::variant<Request, UsageError> parse_request(Arguments args) {
  // An unknown option is named first, wherever it stands.
  for (std::size_t i = 1; i < args.size(); ++i) {
    // This covers the positions of the variant and the file names too, so a file whose name starts
    // with a minus has to be written with a path, such as ./-k.
    if (is_unknown_option(args[i])) return UsageError{"unknown option '" + std::string(args[i]) + "'"};
  }
  Request request;
  // The program's own name is args[0], so three entries are the least that include a variant and a
  // kernel. The copy of the tail further down starts at args.begin() + 3 and relies on this check.
  if (args.size() < 3) return UsageError{"give float or fixed, then a kernel file"};
  const std::string_view variant = args[1];
  if (variant != "float" && variant != "fixed") {
    return UsageError{"'" + std::string(variant) + "' is neither float nor fixed"};
  }
  request.floating = variant == "float";
  request.kernel_file = args[2];

  // The scale, once: right after the kernel, or as the last two arguments.
  std::vector<const char*> rest(args.begin() + 3, args.end());
  bool scale_given = false;
  for (std::size_t i = 0; i < rest.size(); ++i) {
    if (!is_scale_option(rest[i])) continue;
    // The first test guards the second: when the option is the last argument there is no rest[i +
    // 1] to look at.
    if (i + 1 == rest.size() || !is_whole_number(rest[i + 1])) {
      return UsageError{std::string(rest[i]) + " needs a whole number after it"};
    }
    // Tested before the position, because removing the first pair shifts the later arguments: a
    // second -s right after the first one would otherwise stand at index 0 and look well placed.
    if (scale_given) return UsageError{"the scale is given twice, the second time at '" + std::string(rest[i]) + "'"};
    // Only two places are allowed: index 0, or the last two entries. In PICTURE -s 2 10,20 the
    // option is at index 1 and 1 + 2 is not 4, so it is refused; at this point i + 2 is below the
    // size, so rest[i + 2] exists for the message.
    if (i != 0 && i + 2 != rest.size()) {
      return UsageError{"-s N goes right after the kernel or at the end, not before '" + std::string(rest[i + 2]) +
                        "'"};
    }
    request.scale = parse_scale(rest[i + 1]);
    scale_given = true;
    // The option and its number leave together, so the rest of the parsing sees the same list
    // whichever place the scale was written in.
    rest.erase(rest.begin() + static_cast<std::ptrdiff_t>(i), rest.begin() + static_cast<std::ptrdiff_t>(i) + 2);
    // Steps back so that the loop's increment lands on the entry that moved into this place. At i
    // = 0 the unsigned index wraps to its maximum and the increment brings it back to 0, which is
    // well defined.
    --i;
  }
  // The scale written alone, right after the kernel: a number that is not a picture's name before X,Y.
  if (!rest.empty() && is_whole_number(rest[0]) && rest.size() != 2) {
    // With exactly two entries left a leading number is taken as a picture's name: 5 10,20 traces
    // the picture "5", while 5 PICTURE 10,20 has three entries and gives the scale 5.
    if (scale_given) return UsageError{"the scale is given twice, the second time at '" + std::string(rest[0]) + "'"};
    request.scale = parse_scale(rest[0]);
    rest.erase(rest.begin());
  }
  if (rest.empty()) return request;
  if (rest.size() == 1) return UsageError{"the picture needs X,Y or --report after it"};
  if (rest.size() > 2) return UsageError{"too many arguments, from '" + std::string(rest[2]) + "' on"};
  request.picture = rest[0];
  const std::string_view what = rest[1];
  int x = 0, y = 0;
  if (what == "--report") {
    request.mode = Mode::report;
  } else if (read_pixel(rest[1], x, y)) {
    // Pixels on the outermost frame pass this test although they have no full neighbourhood;
    // check() answers for them separately.
    if (!on_screen(x, y)) {
      return UsageError{"pixel " + std::string(what) + " is outside the picture (x 0 to " +
                        std::to_string(screen_width - 1) + ", y 0 to " + std::to_string(screen_height - 1) + ")"};
    }
    request.mode = Mode::trace;
    request.x = x;
    request.y = y;
  } else {
    return UsageError{"'" + std::string(what) + "' is neither X,Y nor --report"};
  }
  return request;
}

// Outside text (names, kernel text) as it may be written to standard output.
std::string visible(const Machine& machine, std::string_view text) { return console_text(machine, text); }

// Prints prose in lines of at most 79 columns, continuation lines indented
// two more than the first.
void say(const std::string& text) {
  // The indent is measured from the text's own leading blanks, so "  weight 1" continues at column
  // 4. For empty or all-blank text the search finds nothing and the minimum with the size keeps
  // the sum from overflowing.
  constexpr std::size_t width = 79;
  const std::size_t indent = std::min(text.find_first_not_of(' '), text.size()) + 2;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    // Continuation lines give up the indent from their width: with no leading blanks they hold 79
    // - 2 = 77 characters.
    const std::size_t room = first ? width : width - indent;
    std::size_t end = text.size();
    if (end - start > room) {
      // Only this line's part is searched, so that printing stays linear.
      const std::size_t space = std::string_view(text).substr(start, room + 1).rfind(' ');
      // The search covers one character more than fits, so a word ending exactly at the edge stays
      // on the line. Without a usable blank the word itself is split at the edge, which also
      // guarantees that each round moves forward.
      end = space == std::string_view::npos || space == 0 ? start + room : start + space;
    }
    // The text is printed by length because a line is a slice of the string with no terminator of
    // its own.
    std::printf("%s%.*s\n", first ? "" : std::string(indent, ' ').c_str(), static_cast<int>(end - start),
                text.data() + start);
    start = end;
    while (start < text.size() && text[start] == ' ') ++start;
    first = false;
  }
}

// Nine significant digits tell any two floats apart, and they hold the integer sums whole: nine
// products of at most 32768 x 255 stay below 76 million, eight digits. NaN and infinity are
// spelled here so that the output does not depend on the C library.
std::string number(double value) {
  char text[64];
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

// The columns are right-aligned under their headings. The heading's length is the least width, so
// short weights give fields of 8 + 2 = 10 characters.
template <class Weight>
void print_matrix(const KernelMatrix<Weight>& kernel) {
  // Every column as wide as the widest value or heading, two blanks apart.
  std::size_t width = std::strlen("column 1");
  for (const auto& row : kernel)
    for (const auto weight : row) width = std::max(width, number(weight).size());
  const int field = static_cast<int>(width + 2);
  // Five blanks stand above the row labels, since "row 1" is five characters long. In the headings
  // the column digit takes the last place of the field, hence field - 1 for the word before it.
  std::printf("%5s", "");
  for (int c = 0; c < 3; ++c) std::printf("%*s%d", field - 1, "column ", c + 1);
  std::printf("\n");
  for (int r = 0; r < 3; ++r) {
    std::printf("row %d", r + 1);
    for (int c = 0; c < 3; ++c) std::printf("%*s", field, number(weight_at(kernel, r, c)).c_str());
    std::printf("\n");
  }
}

// Reports how the reading ended and returns true only when nothing stopped it. Text after the
// ninth number is mentioned but does not make the result false.
bool print_reading(const Machine& machine, const KernelNotes& notes, const std::string& ignored, bool floating) {
  const std::string kind = floating ? "a number" : "an integer";
  const std::string text = visible(machine, quoted(notes.stop_text));
  // The index is -1 when nothing went wrong, and must not reach weight_name then.
  const std::string where = notes.stop_index >= 0 ? weight_name(notes.stop_index) : "";
  switch (notes.stop) {
    case ReadStop::none:
      say("Reading: all nine weights read whole.");
      break;
    case ReadStop::cut_short: {
      // Both texts are shown because they differ: with fixed, "0.5" is the offending word while
      // the integer scan took only "0" and stopped at the point. When this happens to the ninth
      // weight there are no later weights to be 0, so the sentence ends differently.
      const TakenText& read = notes.texts[static_cast<std::size_t>(notes.stop_index)];
      say("Reading stopped: " + where + ": " + text + " is not " + kind + "; it is read as " +
          visible(machine, quoted(read)) +
          (notes.stop_index < 8 ? " and every later weight is 0." : " and the rest is never read."));
      break;
    }
    case ReadStop::not_a_number:
      say("Reading stopped: " + where + ": " + text + " is not " + kind + "; it and every later weight are 0.");
      break;
    case ReadStop::end_of_file:
      // A read error also looks like the end of the input, so the saved error number decides which
      // of the two is reported.
      say("Reading stopped: the file " +
          (notes.read_error != 0 ? "could not be read (" + std::string(std::strerror(notes.read_error)) + ") "
                                 : std::string("ends ")) +
          "after " + std::to_string(notes.weights_read) + (notes.weights_read == 1 ? " number; " : " numbers; ") +
          where + " and every later weight are 0.");
      break;
  }
  if (!ignored.empty()) say("Ignored after the ninth number: '" + visible(machine, ignored) + "'");
  return notes.stop == ReadStop::none;
}

// "weights 1, 3, 7 and 9", or "all nine weights".
std::string weight_list(const std::vector<int>& indices) {
  // Indices count from 0 and the printed numbers from 1. The list must not be empty, or only the
  // bare word "weights" would come out.
  if (indices.size() == 9) return "all nine weights";
  if (indices.size() == 1) return weight_name(indices.front());
  std::string list = "weights ";
  for (std::size_t i = 0; i < indices.size(); ++i) {
    if (i > 0) list += i + 1 == indices.size() ? " and " : ", ";
    list += std::to_string(indices[i] + 1);
  }
  return list;
}

// Lists the weights whose written decimal is not exactly the float that holds it. 0.5 is exact and
// is not listed; 0.1 is, as held at 0.100000001490116119384765625. Comparing uses the scanned
// decimals, not the shown text, which is only for display.
void print_inexact(const Machine& machine, const KernelMatrix<float>& kernel, const KernelNotes& notes) {
  // One note for each text and value, naming every weight that has it.
  struct Group {
    std::string text;
    float weight;
    std::vector<int> indices;
  };
  std::vector<Group> groups;
  // Weights after a stopped read have no text to compare, so the loop ends at the number read.
  for (int i = 0; i < notes.weights_read; ++i) {
    const float weight = weight_at(kernel, i / 3, i % 3);
    const auto index = static_cast<std::size_t>(i);
    if (decimal_equals_float(notes.decimals[index], weight)) continue;
    const std::string text = visible(machine, quoted(notes.texts[index]));
    auto group = std::find_if(groups.begin(), groups.end(), [&](const Group& g) {
      // The bits are compared rather than the values, so that 0 and -0, which are equal under ==,
      // stay in separate groups.
      return g.text == text && std::memcmp(&g.weight, &weight, sizeof weight) == 0;
    });
    // New groups go to the end, which keeps them in the order of their first weight. The iterator
    // is taken from insert because growing the vector invalidates the old one.
    if (group == groups.end()) group = groups.insert(groups.end(), Group{text, weight, {}});
    group->indices.push_back(i);
  }
  if (groups.empty()) {
    say("Every weight is exact in single precision.");
    return;
  }
  say("Not exact in single precision:");
  for (const Group& group : groups) {
    const std::string held = " held as " + exact_decimal(group.weight);
    if (group.indices.size() == 1) {
      say("  " + weight_list(group.indices) + ": " + group.text + " is" + held);
    } else {
      say("  " + weight_list(group.indices) + ", each " + group.text + ", are" + held);
    }
  }
}

// The sums are those without wrap-around, while the stored range already accounts for wrapping, so
// the two need not seem to fit together.
void print_analysis(const KernelAnalysis& analysis, bool floating, std::int16_t scale) {
  say("Sums on pixels 0..255: " + number(analysis.lowest_sum) + " to " + number(analysis.highest_sum) + ".");
  if (!floating && analysis.can_wrap) {
    say("The 16-bit sum can wrap: at " + weight_name(analysis.first_wrap_tap) + " it can reach " +
        number(analysis.wrap_reach) + ", outside -32768..32767.");
  } else if (!floating) {
    say("The 16-bit sum cannot wrap.");
  }
  if (analysis.can_be_nan) say("A weight is infinite: a sum can be NaN, which stores 0.");
  // Only the low five bits of the scale count as the shift: a scale of 33 shifts by 1 and stores
  // at most 127, and -1 shifts by 31, which leaves 0.
  say("Stored at scale " + std::to_string(scale) + " (clamp to 0..255, then shift right by " +
      std::to_string(scale & 31) + "): " + std::to_string(analysis.lowest_stored) + " to " +
      std::to_string(analysis.highest_stored) + (analysis.can_wrap ? ", since a wrapped sum can land anywhere." : "."));
}

// A status as its number and, in brackets, what it means.
std::string status_words(LoadingOperation operation, KitStatus status) {
  return std::to_string(status_code(status)) + " (" + std::string(status_meaning(operation, status)) + ")";
}

// Equal neighbours are allowed, so a ramp may rise in steps. Comparing red alone is enough once an
// entry is known to be gray, and the last test rejects a palette of one single shade, which never
// falls but carries no intensities.
bool is_gray_ramp(const Palette& palette) {
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const Rgb& entry = palette[i];
    if (entry.red != entry.green || entry.green != entry.blue) return false;
    if (i > 0 && entry.red < palette[i - 1].red) return false;
  }
  return palette.back().red > palette.front().red;
}

// Loads the picture as the programs do; false when it cannot be used.
bool load_and_describe(Machine& machine, const char* picture) {
  // The file is opened once, and both the hint and the loading use this handle. The hint must be
  // worked out first, because loading takes over ownership of the file.
  OpenedFile file = open_nonblocking(picture);
  if (!file.fd.valid()) {
    say("Picture " + visible(machine, picture) + ": cannot be opened; the programs stop with their file message.");
    return false;
  }
  // What the programs' hint says of it: another kind of picture, or one cut or placed.
  const std::optional<PictureStart> start = read_picture_start(file);
  const std::optional<std::string> hint = start ? picture_hint(picture, *start) : std::nullopt;
  set_video_mode(machine, video_mode_13h);
  Palette palette{};
  // Both start as ok, so a step that is never reported counts as having succeeded.
  KitStatus palette_status = KitStatus::ok;
  KitStatus picture_status = KitStatus::ok;
  // The callback only records the two statuses and returns true whatever they are, so a palette
  // failure is kept for the message instead of being acted on here.
  load_picture(machine, std::move(file), palette, [&](LoadStep step, KitStatus status) {
    if (step == LoadStep::palette_from_file) palette_status = status;
    if (step == LoadStep::picture) picture_status = status;
    return true;
  });
  const bool loaded = palette_status == KitStatus::ok && picture_status == KitStatus::ok;
  say("Picture " + visible(machine, picture) + ": palette status " +
      status_words(LoadingOperation::palette_from_file, palette_status) + ", picture status " +
      status_words(LoadingOperation::file_to_display, picture_status) +
      (loaded ? "." : "; the programs report the failure and go on."));
  if (hint) say("The programs' hint on standard error: " + visible(machine, *hint));
  if (palette_status != KitStatus::ok) {
    say("Palette: not read; the display shows every colour black.");
  } else if (is_gray_ramp(palette)) {
    say("Palette: a gray ramp in index order, so the indices are intensities.");
  } else {
    say("Palette: not a gray ramp in index order; the result has no meaning as intensities.");
  }
  return loaded;
}

// Prints one line for each weight, then follows the final sum through the clamp and the shift to
// the stored value.
void print_trace(const PixelTrace& trace, bool floating, std::int16_t scale, int x, int y) {
  say("Output pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): the neighbourhood from (" +
      std::to_string(x - 1) + ", " + std::to_string(y - 1) + ") to (" + std::to_string(x + 1) + ", " +
      std::to_string(y + 1) + ").");
  // Each column as wide as its widest entry.
  using Row = std::array<std::string, 8>;
  std::vector<Row> rows = {{"weight", "row", "column", "pixel", "value", "product", "exact sum", "sum"}};
  for (int i = 0; i < 9; ++i) {
    const TapStep& step = trace.taps[static_cast<std::size_t>(i)];
    char exact[32];
    // Seventeen significant digits identify a double completely, so a small difference between the
    // exact sum and the program's sum stays visible.
    std::snprintf(exact, sizeof exact, "%.17g", step.exact_sum);
    rows.push_back({std::to_string(i + 1), std::to_string(step.row + 1), std::to_string(step.column + 1),
                    std::to_string(step.pixel), number(step.weight), number(step.product), exact, number(step.sum)});
  }
  std::array<std::size_t, 8> widths{};
  for (const Row& row : rows)
    for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
  for (std::size_t r = 0; r < rows.size(); ++r) {
    std::string line;
    for (std::size_t c = 0; c < rows[r].size(); ++c) {
      line += std::string(widths[c] - rows[r][c].size() + (c > 0 ? 2 : 0), ' ') + rows[r][c];
    }
    if (r > 0) {
      const TapStep& step = trace.taps[r - 1];
      line += step.wrapped ? "  wrapped" : step.rounded ? "  rounded" : "";
    }
    std::printf("%s\n", line.c_str());
  }
  const double sum = trace.final_sum;
  // A NaN fails both comparisons and comes through unchanged, which is why the line printed for it
  // tests the sum itself. An infinite sum becomes 255 or 0 like any other value out of range.
  const double clamped = sum < 0 ? 0 : sum > 255 ? 255 : sum;
  const std::string shift = "Shifted right by " + std::to_string(scale & 31) + ":";
  // The label field of 22 fits the longest label, "Shifted right by 31:" with 20 characters, and
  // keeps the values in one column.
  std::printf("%-22s%s\n", "Sum:", number(sum).c_str());
  std::printf("%-22s%s\n", "Clamped to 0..255:", std::isnan(sum) ? "NaN, which stores 0" : number(clamped).c_str());
  if (floating) std::printf("%-22s%d\n", "Rounded half up:", trace.clamped);
  std::printf("%-22s%d\n", shift.c_str(), trace.clamped >> (scale & 31));
  std::printf("%-22s%d\n", "Stored:", trace.stored);
}

void print_counts(const PictureCounts& counts, bool floating) {
  // The programs' choice in this environment, which the tests of the forced baseline see.
  std::printf("The programs' pass here: %s\n",
              fastest_instruction_set() == InstructionSet::avx2_fma ? "AVX2 and FMA" : "baseline instruction set");
  std::printf("Outputs: %d\n", counts.outputs);
  std::printf("  clamped low (sum below 0):    %6d\n", counts.clamped_low);
  std::printf("  clamped high (sum above 255): %6d\n", counts.clamped_high);
  if (floating) {
    std::printf("  NaN (stored as 0):            %6d\n", counts.not_a_number);
  } else {
    std::printf("  wrapped in 16 bits:           %6d\n", counts.wrapped);
  }
  std::printf("Stored values:\n");
  // Sixteen bins of sixteen values cover 0..255, the last being 240..255, so the histogram needs
  // an entry for each of the 256 values.
  for (int bin = 0; bin < 16; ++bin) {
    int total = 0;
    for (int value = bin * 16; value < bin * 16 + 16; ++value)
      total += counts.histogram[static_cast<std::size_t>(value)];
    std::printf("  %3d..%3d %6d\n", bin * 16, bin * 16 + 15, total);
  }
}

// Runs the whole check for one weight type and returns the exit status. Weight has to agree with
// request.floating, which selects the wording; run_mixcheck picks both from the same flag.
template <class Weight>
int check(Machine& machine, const Request& request) {
  // The stream gets only the descriptor's number, so this owner must stay alive for as long as the
  // stream is read.
  const UniqueFd file = open_blocking(request.kernel_file);
  if (!file.valid()) {
    say("Kernel " + visible(machine, request.kernel_file) + ": cannot be opened.");
    return exit_unclean;
  }
  TextStream text(file.get());
  const KernelReading<Weight> reading = read_kernel_with_notes<Weight>(text);
  // Taken only after a full reading: after a stop, the remaining text is not something that
  // follows a ninth number. It has to come after the reading, since both use up the same stream.
  const std::string ignored = reading.notes.stop == ReadStop::none ? take_rest(text) : "";
  say("Kernel " + visible(machine, request.kernel_file) + " as " + (request.floating ? "floatmix" : "fixedmix") +
      " reads it (row 1 is the top line; no mirroring):");
  std::printf("\n");
  print_matrix(reading.kernel);
  std::printf("\n");
  bool clean = print_reading(machine, reading.notes, ignored, request.floating);
  // Chosen at compile time because print_inexact accepts only a float kernel and would not compile
  // for integers.
  if constexpr (std::is_same_v<Weight, float>) print_inexact(machine, reading.kernel, reading.notes);
  // What the programs' hint on standard error says of them, as a sentence.
  if (std::string changed = changed_weights(reading); !changed.empty()) {
    // The phrase is made to stand as a sentence; the test for empty text above ensures there is a
    // first character to change.
    changed[0] = upper_ascii(changed[0]);
    say(visible(machine, changed) + ".");
  }
  print_analysis(analyse_kernel(reading.kernel, request.scale), request.floating, request.scale);
  if (request.mode == Mode::kernel_only) return clean ? exit_clean : exit_unclean;

  std::printf("\n");
  // A failure only lowers the exit status; the trace or the counts are still printed. The result
  // of the kernel reading is kept, so either failure alone gives 1.
  clean &= load_and_describe(machine, request.picture);
  std::printf("\n");
  if (request.mode == Mode::trace) {
    // A full neighbourhood needs a pixel on each side: on a 320 by 200 screen that means x from 1
    // to 318 and y from 1 to 198. This test keeps trace_pixel away from coordinates outside the
    // picture.
    if (request.x < 1 || request.x > screen_width - 2 || request.y < 1 || request.y > screen_height - 2) {
      say("Output pixel (" + std::to_string(request.x) + ", " + std::to_string(request.y) +
          ") is on the frame, which the pass never writes.");
      std::printf("%-22s0\n", "Stored:");
    } else {
      print_trace(trace_pixel(machine.video, reading.kernel, request.scale, request.x, request.y), request.floating,
                  request.scale, request.x, request.y);
    }
  } else {
    print_counts(count_picture(machine.video, reading.kernel, request.scale), request.floating);
  }
  // Comes last because the trace and the counts read the picture from the machine's video memory.
  set_video_mode(machine, video_mode_startup);
  return clean ? exit_clean : exit_unclean;
}

}  // namespace

// Looks for --help before parsing, which would otherwise reject it as an unknown option. Help goes
// to standard output with status 0, while a usage error sends its message and the same text to
// standard error with status 2.
int run_mixcheck(Arguments args, bool utf8) {
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (std::strcmp(args[i], "--help") == 0) {
      std::fputs(usage_text, stdout);
      return exit_clean;
    }
  }
  const std::variant<Request, UsageError> parsed = parse_request(args);
  if (const UsageError* error = std::get_if<UsageError>(&parsed)) {
    std::fprintf(stderr, "mixcheck: %s\n\n", text_for_stream(STDERR_FILENO, error->what, utf8).c_str());
    std::fputs(usage_text, stderr);
    return exit_usage;
  }
  // This refers into the parsed variant, which therefore has to live until the check returns.
  const Request& request = std::get<Request>(parsed);
  // mixcheck never shows the picture.
  MachineSettings settings = settings_asking_for("none");
  settings.utf8 = utf8;
  Machine machine(settings);
  return request.floating ? check<float>(machine, request) : check<std::int16_t>(machine, request);
}

}  // namespace convolver
