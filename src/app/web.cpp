// The web page's entry points, called from the page's script (web/). Each run
// is the real run sequence in the current in-memory folder, with standard
// output going to a file that is not a terminal and standard input at end of
// file: no clear sequence and no single-key mode, and every key wait is
// answered at once, as when the programs run in a pipeline.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <span>
#include <vector>

#include "display/page/page_display.hpp"
#include "dos/kit_status.hpp"
#include "dos/machine.hpp"
#include "dos/text_stream.hpp"
#include "dos/video.hpp"
#include "kernel/kernel_notes.hpp"
#include "mixcheck/mixcheck.hpp"
#include "mixcheck/pixel_marks.hpp"
#include "photo/fit_picture.hpp"
#include "picture/screen.hpp"
#include "run/load.hpp"
#include "run/options.hpp"
#include "run/run_sequence.hpp"
#include "run/variant.hpp"
#include "sys/open_for_reading.hpp"
#include "sys/unique_fd.hpp"

namespace convolver {
namespace {

// Where a run's standard output and standard error go; the page reads them
// after the run.
constexpr const char* output_file = "/convolver/output";
constexpr const char* error_file = "/convolver/errors";

enum class Program { floatmix = 0, fixedmix = 1 };

// What a shell hands a program: new files get the usual mode 0644 (the
// web's own file mask takes every permission away).
void set_up_process() { ::umask(022); }

// The machine of each run: the texts come out as under a UTF-8 locale (code
// page 437 as UTF-8); the page is the display.
MachineSettings page_settings() { return {.display = {}, .utf8 = true}; }

// Standard input from /dev/null, standard output into output_file and
// standard error into error_file (files, as pipes are for the native
// programs: no terminal) for as long as the object lives; the previous
// descriptors come back after it.
class RunStreams {
 public:
  RunStreams()
      : saved_input_(::dup(STDIN_FILENO)), saved_output_(::dup(STDOUT_FILENO)), saved_error_(::dup(STDERR_FILENO)) {
    std::fflush(stdout);
    std::fflush(stderr);
    redirect(::open("/dev/null", O_RDONLY), STDIN_FILENO);
    redirect(::open(output_file, O_WRONLY | O_CREAT | O_TRUNC, 0644), STDOUT_FILENO);
    redirect(::open(error_file, O_WRONLY | O_CREAT | O_TRUNC, 0644), STDERR_FILENO);
  }
  ~RunStreams() {
    std::fflush(stdout);
    std::fflush(stderr);
    redirect(saved_input_, STDIN_FILENO);
    redirect(saved_output_, STDOUT_FILENO);
    redirect(saved_error_, STDERR_FILENO);
  }
  RunStreams(const RunStreams&) = delete;
  RunStreams& operator=(const RunStreams&) = delete;

 private:
  static void redirect(int from, int to) {
    if (from < 0) return;
    ::dup2(from, to);
    ::close(from);
  }

  int saved_input_;
  int saved_output_;
  int saved_error_;
};

// Each run has a machine of its own, and nothing is shown yet.
template <class Variant>
int run_fresh(Arguments args) {
  set_up_process();
  forget_page_screen();
  Machine machine(page_settings());
  const RunStreams streams;
  return run_convolver<Variant>(machine, args);
}

// The kernel file read as the program reads it; all 0 when it cannot be opened.
template <class Variant>
PixelMarks marks_of(const Video& video, const char* kernel_file, const char* scale_text) {
  KernelMatrix<typename Variant::Arithmetic::Weight> kernel{};
  if (const UniqueFd file = open_blocking(kernel_file); file.valid()) {
    TextStream text(file.get());
    kernel = read_kernel_with_notes<typename Variant::Arithmetic::Weight>(text).kernel;
  }
  return mark_picture(video, kernel, parse_scale(scale_text));
}

}  // namespace
}  // namespace convolver

using convolver::Arguments;
using convolver::Screen;

// The page reads a Screen as 64000 pixels followed by 768 components.
static_assert(sizeof(convolver::Rgb) == 3 && offsetof(Screen, colours) == convolver::screen_pixels);

extern "C" {

// Runs floatmix (program 0) or fixedmix (1) with argv[0..argc-1]; returns the
// exit status. Its standard output is in /convolver/output afterwards.
__attribute__((used)) int convolver_run(int program, int argc, char** argv) {
  const Arguments args(argv, static_cast<std::size_t>(argc));
  if (program == static_cast<int>(convolver::Program::fixedmix)) return convolver::run_fresh<convolver::FixedMix>(args);
  return convolver::run_fresh<convolver::FloatMix>(args);
}

// Runs mixcheck with argv[0..argc-1], its output going where a run's goes.
__attribute__((used)) int convolver_mixcheck(int argc, char** argv) {
  convolver::set_up_process();
  const convolver::RunStreams streams;
  return convolver::run_mixcheck(Arguments(argv, static_cast<std::size_t>(argc)), convolver::page_settings().utf8);
}

// The Screen the last run showed last, or null: 64000 pixels row by row, then
// the colour table's 768 components (red, green, blue, 6 bits each).
__attribute__((used)) const Screen* convolver_shown_screen() { return convolver::last_page_screen(); }

// The picture file `name` as a run loads it onto the display, with its
// colour table; a part that fails to load stays 0, as in a run.
__attribute__((used)) const Screen* convolver_load_picture(const char* name) {
  static Screen loaded;
  convolver::Machine machine(convolver::page_settings());
  convolver::set_video_mode(machine, convolver::video_mode_13h);
  convolver::Palette palette{};
  convolver::load_picture(machine, convolver::open_nonblocking(name), palette,
                          [](convolver::LoadStep, convolver::KitStatus) { return true; });
  loaded = machine.video.screen;
  convolver::set_video_mode(machine, convolver::video_mode_startup);
  return &loaded;
}

// The marks (mixcheck/pixel_marks.hpp) of the pass of `program` with the
// kernel file and the scale argument over `pixels` (64000 colour
// indices, row by row); 64000 bytes, row by row, valid until the next call.
__attribute__((used)) const std::uint8_t* convolver_marks(int program, const char* kernel_file, const char* scale_text,
                                                          const std::uint8_t* pixels) {
  static convolver::PixelMarks marks;
  convolver::Machine machine(convolver::page_settings());
  Screen& screen = machine.video.screen;
  std::copy_n(pixels, screen.pixels.size(), screen.pixels.begin());
  marks = program == static_cast<int>(convolver::Program::fixedmix)
              ? convolver::marks_of<convolver::FixedMix>(machine.video, kernel_file, scale_text)
              : convolver::marks_of<convolver::FloatMix>(machine.video, kernel_file, scale_text);
  return marks.data();
}

// The PCX file topcx makes of `width` x `height` pixels of 8-bit red, green,
// blue and alpha, row by row (as the browser decodes a picture); its size in
// *size, valid until the next call. Null for a side outside 1 to
// max_fit_side.
__attribute__((used)) const std::uint8_t* convolver_topcx(const std::uint8_t* rgba, std::uint32_t width,
                                                          std::uint32_t height, std::uint32_t* size) {
  static std::vector<std::uint8_t> pcx;
  if (width < 1 || width > convolver::max_fit_side || height < 1 || height > convolver::max_fit_side ||
      std::uint64_t{width} * height > SIZE_MAX / 4) {
    return nullptr;
  }
  pcx = convolver::pcx_of_rgba(std::span(rgba, std::size_t{width} * height * 4), width, height);
  *size = static_cast<std::uint32_t>(pcx.size());
  return pcx.data();
}
}
