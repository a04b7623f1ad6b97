#include "mixcheck/mixcheck.hpp"

#include <fcntl.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "dos/kit.hpp"
#include "dos/video.hpp"
#include "mixcheck/kernel_analysis.hpp"
#include "mixcheck/kernel_notes.hpp"
#include "mixcheck/pixel_trace.hpp"
#include "sys/open_for_reading.hpp"

namespace convolver {
namespace {

constexpr int exit_clean = 0;
constexpr int exit_unclean = 1;
constexpr int exit_usage = 2;

constexpr const char* usage_text =
    "Usage: mixcheck float|fixed KERNEL [SCALE]\n"
    "       mixcheck float|fixed KERNEL [SCALE] PICTURE X,Y\n"
    "       mixcheck float|fixed KERNEL [SCALE] PICTURE --report\n"
    "\n"
    "Shows the nine weights as floatmix (float) or fixedmix (fixed) reads them\n"
    "from KERNEL, where and why a read stopped, and what the kernel can store\n"
    "at SCALE (default 0). With PICTURE and X,Y it traces the output pixel at\n"
    "(X, Y) tap by tap in the program's own arithmetic; with --report it counts\n"
    "clamped and wrapped outputs over the whole picture.\n"
    "\n"
    "Exit status: 0 when the kernel reads whole and cleanly, 1 when a read\n"
    "stopped early or the picture cannot be used, 2 on a usage error.\n";

enum class Mode { kernel_only, trace, report };

struct Request {
  bool floating = false;
  const char* kernel_file = nullptr;
  std::int16_t scale = 0;
  const char* picture = nullptr;
  Mode mode = Mode::kernel_only;
  int x = 0, y = 0;
};

bool is_integer_text(const char* text) {
  if (*text == '+' || *text == '-') ++text;
  if (*text == '\0') return false;
  for (; *text != '\0'; ++text)
    if (*text < '0' || *text > '9') return false;
  return true;
}

bool parse_point(const char* text, int& x, int& y) {
  char extra = 0;
  return std::sscanf(text, "%d,%d%c", &x, &y, &extra) == 2 && on_screen(x, y);
}

std::optional<Request> parse_request(Arguments args) {
  Request request;
  if (args.size() < 3) return std::nullopt;
  const std::string_view variant = args[1];
  if (variant != "float" && variant != "fixed") return std::nullopt;
  request.floating = variant == "float";
  request.kernel_file = args[2];
  std::size_t next = 3;
  if (next < args.size() && is_integer_text(args[next]) && args.size() != next + 2) {
    request.scale = parse_scale(args[next++]);
  }
  if (next == args.size()) return request;
  if (next + 2 != args.size()) return std::nullopt;
  request.picture = args[next];
  if (std::strcmp(args[next + 1], "--report") == 0) {
    request.mode = Mode::report;
  } else if (parse_point(args[next + 1], request.x, request.y)) {
    request.mode = Mode::trace;
  } else {
    return std::nullopt;
  }
  return request;
}

// Text from a file, with control characters made visible.
std::string visible(const std::string& text) {
  std::string out;
  for (const char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    if (byte < 0x20 || byte == 0x7F) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\x%02X", byte);
      out += escaped;
    } else {
      out.push_back(c);
    }
  }
  return out;
}

// Prints prose in lines of at most 79 columns, continuation lines indented.
void say(const std::string& text) {
  constexpr std::size_t width = 79;
  std::size_t start = 0;
  bool first = true;
  while (start < text.size()) {
    const std::size_t room = first ? width : width - 2;
    std::size_t end = text.size();
    if (end - start > room) {
      end = text.rfind(' ', start + room);
      if (end == std::string::npos || end <= start) end = start + room;
    }
    std::printf("%s%s\n", first ? "" : "  ", text.substr(start, end - start).c_str());
    start = end;
    while (start < text.size() && text[start] == ' ') ++start;
    first = false;
  }
}

std::string number(double value) {
  char text[64];
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::snprintf(text, sizeof text, "%.9g", value);
  return text;
}

std::string position(int index) {
  return "weight " + std::to_string(index % 3 + 1) + " of row " + std::to_string(index / 3);
}

template <class Weight>
void print_matrix(const KernelMatrix<Weight>& kernel) {
  std::printf("%14s%14s%14s\n", "column 0", "column 1", "column 2");
  for (int r = 0; r < 3; ++r) {
    std::printf("row %d", r);
    for (int c = 0; c < 3; ++c) std::printf("%14s", number(weight_at(kernel, r, c)).c_str());
    std::printf("\n");
  }
}

bool print_reading(const KernelNotes& notes, bool floating) {
  const std::string kind = floating ? "a number" : "an integer";
  const std::string text = "'" + visible(notes.stop_text) + "'";
  switch (notes.stop) {
    case ReadStop::none:
      say("Reading: all nine weights read whole.");
      break;
    case ReadStop::cut_short: {
      const std::string& read = notes.texts[static_cast<std::size_t>(notes.stop_index)];
      say("Reading stopped: " + position(notes.stop_index) + ": " + text + " is not " + kind + "; it is read as " +
          visible(read) + (notes.stop_index < 8 ? " and every later weight is 0." : " and the rest is never read."));
      break;
    }
    case ReadStop::not_a_number:
      say("Reading stopped: " + position(notes.stop_index) + ": " + text + " is not " + kind +
          "; it and every later weight are 0.");
      break;
    case ReadStop::end_of_file:
      say("Reading stopped: the file ends after " + std::to_string(notes.weights_read) +
          (notes.weights_read == 1 ? " number; " : " numbers; ") + position(notes.stop_index) +
          " and every later weight are 0.");
      break;
  }
  if (!notes.ignored.empty() && notes.stop != ReadStop::cut_short) {
    say("Ignored after the ninth number: '" + visible(notes.ignored) + "'");
  }
  return notes.stop == ReadStop::none;
}

void print_inexact(const KernelMatrix<float>& kernel, const KernelNotes& notes) {
  bool any = false;
  for (int i = 0; i < notes.weights_read; ++i) {
    const float weight = weight_at(kernel, i / 3, i % 3);
    const std::string& text = notes.texts[static_cast<std::size_t>(i)];
    if (decimal_equals_float(text, weight)) continue;
    if (!any) say("Not exact in single precision:");
    any = true;
    say("  " + position(i) + ": " + visible(text) + " is held as " + exact_decimal(weight));
  }
  if (!any) say("Every weight is exact in single precision.");
}

void print_analysis(const KernelAnalysis& analysis, bool floating, std::int16_t scale) {
  say("Sums on pixels 0..255: " + number(analysis.lowest_sum) + " to " + number(analysis.highest_sum) + ".");
  if (!floating && analysis.can_wrap) {
    say("The 16-bit sum can wrap: at tap " + std::to_string(analysis.first_wrap_tap + 1) + " (row " +
        std::to_string(analysis.first_wrap_tap / 3) + ", column " + std::to_string(analysis.first_wrap_tap % 3) +
        ") it can reach " + number(analysis.wrap_reach) + ", outside -32768..32767.");
  } else if (!floating) {
    say("The 16-bit sum cannot wrap.");
  }
  if (analysis.can_be_nan) say("A weight is infinite: a sum can be NaN, which stores 0.");
  say("Stored at scale " + std::to_string(scale) + " (clamp to 0..255, then shift right by " +
      std::to_string(scale & 31) + "): " + std::to_string(analysis.lowest_stored) + " to " +
      std::to_string(analysis.highest_stored) + (analysis.can_wrap ? ", since a wrapped sum can land anywhere." : "."));
}

bool is_gray_ramp(const Palette& palette) {
  for (std::size_t i = 0; i < palette.size(); ++i) {
    const Rgb& entry = palette[i];
    if (entry.red != entry.green || entry.green != entry.blue) return false;
    if (i > 0 && entry.red < palette[i - 1].red) return false;
  }
  return palette.back().red > palette.front().red;
}

// Loads the picture as the programs do; false when it cannot be used.
bool load_and_describe(const char* picture) {
  if (!open_for_reading(picture).valid()) {
    say(std::string("Picture ") + picture + ": cannot be opened; the programs stop with their file message.");
    return false;
  }
  set_video_mode(video_mode_13h);
  Palette palette{};
  const KitStatus palette_status = palette_from_file(display_type_vga_320x200x256, picture, palette);
  set_display_palette(palette);
  const KitStatus picture_status = file_to_display(picture, 0, 0, 0);
  const bool loaded = palette_status == KitStatus::ok && picture_status == KitStatus::ok;
  say(std::string("Picture ") + picture + ": loading gives palette status " +
      std::to_string(status_code(palette_status)) + " and picture status " +
      std::to_string(status_code(picture_status)) +
      (loaded ? " (loaded)." : " (the programs report the failure and go on)."));
  if (palette_status != KitStatus::ok) {
    say("Palette: not read; the display shows every colour black.");
  } else if (is_gray_ramp(palette)) {
    say("Palette: a gray ramp in index order, so the indices are intensities.");
  } else {
    say("Palette: not a gray ramp in index order; the result has no meaning as intensities.");
  }
  return loaded;
}

void print_trace(const PixelTrace& trace, bool floating, std::int16_t scale, int x, int y) {
  say("Output pixel (" + std::to_string(x) + ", " + std::to_string(y) + "): the neighbourhood from (" +
      std::to_string(x - 1) + ", " + std::to_string(y - 1) + ") to (" + std::to_string(x + 1) + ", " +
      std::to_string(y + 1) + ").");
  std::printf("%3s %1s %1s %5s %11s %11s %19s %11s\n", "tap", "r", "c", "pixel", "weight", "product", "exact sum",
              "sum");
  for (int i = 0; i < 9; ++i) {
    const TapStep& step = trace.taps[static_cast<std::size_t>(i)];
    char exact[32];
    std::snprintf(exact, sizeof exact, "%.17g", step.exact_sum);
    std::printf("%3d %1d %1d %5d %11s %11s %19s %11s%s\n", i + 1, step.row, step.column, step.pixel,
                number(step.weight).c_str(), number(step.product).c_str(), exact, number(step.sum).c_str(),
                step.wrapped   ? " wrapped"
                : step.rounded ? " rounded"
                               : "");
  }
  const double sum = trace.final_sum;
  const double clamped = sum < 0 ? 0 : sum > 255 ? 255 : sum;
  const std::string shift = "Shifted right by " + std::to_string(scale & 31) + ":";
  std::printf("%-22s%s\n", "Sum:", number(sum).c_str());
  std::printf("%-22s%s\n", "Clamped to 0..255:", std::isnan(sum) ? "NaN, which stores 0" : number(clamped).c_str());
  if (floating) std::printf("%-22s%d\n", "Rounded half up:", trace.clamped);
  std::printf("%-22s%d\n", shift.c_str(), trace.clamped >> (scale & 31));
  std::printf("%-22s%d\n", "Stored:", trace.stored);
}

void print_counts(const PictureCounts& counts, bool floating) {
  std::printf("Outputs: %d\n", counts.outputs);
  std::printf("  clamped low (sum below 0):    %6d\n", counts.clamped_low);
  std::printf("  clamped high (sum above 255): %6d\n", counts.clamped_high);
  if (floating) {
    std::printf("  NaN (stored as 0):            %6d\n", counts.not_a_number);
  } else {
    std::printf("  wrapped in 16 bits:           %6d\n", counts.wrapped);
  }
  std::printf("Stored values:\n");
  for (int bin = 0; bin < 16; ++bin) {
    int total = 0;
    for (int value = bin * 16; value < bin * 16 + 16; ++value)
      total += counts.histogram[static_cast<std::size_t>(value)];
    std::printf("  %3d..%3d %6d\n", bin * 16, bin * 16 + 15, total);
  }
}

template <class Weight, class Scan>
int check(const Request& request, Scan scan) {
  const UniqueFd file = open_for_reading(request.kernel_file);
  if (!file.valid()) {
    say(std::string("Kernel ") + request.kernel_file + ": cannot be opened.");
    return exit_unclean;
  }
  TextStream text(file.get());
  const KernelReading<Weight> reading = read_kernel_with_notes<Weight>(text, scan);
  say(std::string("Kernel ") + request.kernel_file + " as " + (request.floating ? "floatmix" : "fixedmix") +
      " reads it (row 0 is the top line; no mirroring):");
  std::printf("\n");
  print_matrix(reading.kernel);
  std::printf("\n");
  bool clean = print_reading(reading.notes, request.floating);
  if constexpr (std::is_same_v<Weight, float>) print_inexact(reading.kernel, reading.notes);
  print_analysis(analyse_kernel(reading.kernel, request.scale), request.floating, request.scale);
  if (request.mode == Mode::kernel_only) return clean ? exit_clean : exit_unclean;

  std::printf("\n");
  clean &= load_and_describe(request.picture);
  std::printf("\n");
  if (request.mode == Mode::trace) {
    if (request.x < 1 || request.x > screen_width - 2 || request.y < 1 || request.y > screen_height - 2) {
      say("Output pixel (" + std::to_string(request.x) + ", " + std::to_string(request.y) +
          ") is on the frame, which the pass never writes.");
      std::printf("%-22s0\n", "Stored:");
    } else {
      print_trace(trace_pixel(reading.kernel, request.scale, request.x, request.y), request.floating, request.scale,
                  request.x, request.y);
    }
  } else {
    print_counts(count_picture(reading.kernel, request.scale), request.floating);
  }
  set_video_mode(video_mode_startup);
  return clean ? exit_clean : exit_unclean;
}

}  // namespace

int run_mixcheck(Arguments args) {
  if (args.size() == 2 && std::strcmp(args[1], "--help") == 0) {
    std::fputs(usage_text, stdout);
    return exit_clean;
  }
  const std::optional<Request> request = parse_request(args);
  if (!request) {
    std::fputs(usage_text, stderr);
    return exit_usage;
  }
  // mixcheck never shows the picture.
  ::setenv("CONVOLVER_DISPLAY", "none", 1);
  return request->floating ? check<float>(*request, scan_float) : check<std::int16_t>(*request, scan_integer);
}

}  // namespace convolver
