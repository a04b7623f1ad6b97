// Fuzzes mixcheck as a user runs it, in process: the kernel notes, the
// analysis, the trace of one pixel and the report over a picture. The input's
// first four bytes choose the syntax, the mode, the scale and the pixel; the
// rest is the kernel file. The notes must hold together, the exit status must
// follow from them, and the output must stay short whatever the kernel's
// length.

#include "mixcheck/mixcheck.hpp"

#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz/fuzz_support.hpp"
#include "kernel/kernel_notes.hpp"
#include "support/pcx_fixture.hpp"

namespace {

using convolver::fuzz::check;

constexpr std::size_t control_bytes = 4;
constexpr int first_trace = 112, first_report = 127;
// The longest report: the kernel part, the picture lines and a trace or a report.
constexpr std::size_t longest_output = 8192;

struct Fixtures {
  std::string picture;
  int output = -1;  // standard output of the runs: an in-memory file
};

Fixtures& fixtures() {
  static Fixtures state;
  return state;
}

// A 320 x 200 picture with a gray-ramp palette, in runs of 16 pixels, so
// that loading it costs little.
void write_picture(const std::string& name) {
  testing_pcx::Bytes data;
  for (int y = 0; y < 200; ++y) {
    for (int run = 0; run < 20; ++run) {
      data.push_back(0xC0 | 16);
      data.push_back(static_cast<std::uint8_t>((run * 37 + y * 13 + run * y) & 0xFF));
    }
  }
  const testing_pcx::Bytes file = testing_pcx::file_of(testing_pcx::Header{}, data, testing_pcx::gray_trailer());
  const convolver::UniqueFd fd(::open(name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  check(fd.valid() && ::write(fd.get(), file.data(), file.size()) == static_cast<ssize_t>(file.size()),
        "write the picture");
}

std::size_t take_output_size() {
  std::fflush(stdout);
  const off_t length = ::lseek(fixtures().output, 0, SEEK_END);
  check(::ftruncate(fixtures().output, 0) == 0 && ::lseek(fixtures().output, 0, SEEK_SET) == 0,
        "reset the captured output");
  return static_cast<std::size_t>(length);
}

// The notes of the programs' reader over the same text; true when the reading is clean.
template <class Weight>
bool check_notes(std::string_view kernel) {
  convolver::TextStream kernel_text(kernel);
  const convolver::KernelReading<Weight> reading = convolver::read_kernel_with_notes<Weight>(kernel_text);
  const convolver::KernelNotes& notes = reading.notes;
  check(notes.weights_read >= 0 && notes.weights_read <= 9, "weights read out of range");
  check((notes.stop == convolver::ReadStop::none) == (notes.stop_index < 0), "a stop without its weight");
  check(notes.stop_index < 9, "stop index out of range");
  std::uint64_t taken = 0;
  for (int i = 0; i < notes.weights_read; ++i) {
    const convolver::TakenText& text = notes.texts[static_cast<std::size_t>(i)];
    check(text.length > 0 && text.start.size() <= convolver::TakenText::kept, "a weight's text");
    taken += text.length;
  }
  check(taken <= kernel.size(), "the notes took more text than there is");
  return notes.stop == convolver::ReadStop::none;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  Fixtures& state = fixtures();
  state.picture = convolver::fuzz::private_directory("fuzz-mixcheck") + "/picture.pcx";
  write_picture(state.picture);
  state.output = ::memfd_create("fuzz-stdout", MFD_CLOEXEC);
  check(state.output >= 0 && ::dup2(state.output, STDOUT_FILENO) == STDOUT_FILENO, "capture standard output");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < control_bytes) return -1;
  // Bit 0 the syntax; bits 1 to 7 the mode: mostly the kernel alone, since a
  // trace loads the picture and a report runs the whole pass (a hundred
  // times the cost of the rest).
  const bool floating = (data[0] & 1) != 0;
  const int mode_byte = data[0] >> 1;
  const bool trace = mode_byte >= first_trace && mode_byte < first_report, report = mode_byte >= first_report;
  const std::string scale = std::to_string(static_cast<std::int8_t>(data[1]));
  const std::string point = std::to_string(data[2] * 320 / 256) + "," + std::to_string(data[3] * 200 / 256);
  const std::string_view kernel(reinterpret_cast<const char*>(data) + control_bytes, size - control_bytes);

  const bool clean = floating ? check_notes<float>(kernel) : check_notes<std::int16_t>(kernel);

  const convolver::UniqueFd kernel_file =
      convolver::fuzz::memory_file(std::span(data + control_bytes, size - control_bytes));
  std::vector<std::string> arguments = {"mixcheck", floating ? "float" : "fixed",
                                        "/proc/self/fd/" + std::to_string(kernel_file.get()), "-s", scale};
  if (trace) arguments.insert(arguments.end(), {fixtures().picture, point});
  if (report) arguments.insert(arguments.end(), {fixtures().picture, "--report"});
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  const int status = convolver::run_mixcheck(convolver::Arguments(argv.data(), argv.size()), false);

  check(status == (clean ? 0 : 1), "the exit status does not follow from the reading");
  check(take_output_size() <= longest_output, "the output grows with the kernel");
  return 0;
}
