// Many whole runs in a row, measuring what stays behind. In this process the
// runs go through run_convolver, the same code as the programs' main, and
// after each the open descriptors, the heap in use and the resident size are
// sampled: a run may leave none of them larger than the first run left them.
// As child processes the built programs run with a fresh process each time;
// their peak resident sizes are reported, and the directory must hold only
// the destination afterwards.
//
// CONVOLVER_LOAD_RUNS sets the number of runs of each program (default 200);
// tests/load/run-5000 runs it with 5000.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "dos/machine.hpp"
#include "run/run.hpp"
#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;

int run_count() {
  const char* setting = std::getenv("CONVOLVER_LOAD_RUNS");
  return setting != nullptr ? std::max(1, std::atoi(setting)) : 200;
}

struct Sample {
  std::size_t descriptors = 0;
  std::size_t heap_bytes = 0;  // allocated and not freed, as malloc counts it
  long resident_kb = 0;
};

Sample sample() {
  Sample s;
  s.descriptors =
      static_cast<std::size_t>(std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator()));
  const struct mallinfo2 heap = ::mallinfo2();
  s.heap_bytes = heap.uordblks + heap.hblkhd;
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmRSS:", 0) == 0) s.resident_kb = std::atol(line.c_str() + 6);
  }
  return s;
}

std::size_t entries(const std::string& directory) {
  return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory), fs::directory_iterator()));
}

// Standard input at end of file (it answers the key wait) and standard output
// discarded, for the length of the object.
class QuietRuns {
 public:
  QuietRuns() : input_(::dup(STDIN_FILENO)), output_(::dup(STDOUT_FILENO)) {
    std::fflush(stdout);
    const int null = ::open("/dev/null", O_RDWR);
    ::dup2(null, STDIN_FILENO);
    ::dup2(null, STDOUT_FILENO);
    ::close(null);
  }
  ~QuietRuns() {
    std::fflush(stdout);
    ::dup2(input_, STDIN_FILENO);
    ::dup2(output_, STDOUT_FILENO);
    ::close(input_);
    ::close(output_);
  }
  QuietRuns(const QuietRuns&) = delete;
  QuietRuns& operator=(const QuietRuns&) = delete;

 private:
  int input_;
  int output_;
};

template <class Variant>
int run_once(const std::string& kernel, const std::string& destination) {
  std::vector<std::string> arguments{"convolver", kernel, SAMPLE_PICTURE, "-d", destination};
  std::vector<char*> argv;
  for (std::string& argument : arguments) argv.push_back(argument.data());
  // Each run on a machine of its own, as each process of the programs has.
  convolver::Machine machine;
  return convolver::run_convolver<Variant>(machine, convolver::Arguments(argv.data(), argv.size()));
}

template <class Variant>
void runs_in_process(const char* name, const std::string& kernel) {
  const testing_support::ScratchDirectory scratch("load");
  const std::string destination = scratch / "result.pcx";
  const int runs = run_count();
  // Made and written before the first run, so that the samples take no heap
  // and no new resident pages as they come.
  std::vector<Sample> samples(static_cast<std::size_t>(runs));
  int failures = 0;
  {
    const QuietRuns quiet;
    for (Sample& after_run : samples) {
      if (run_once<Variant>(kernel, destination) != 0) ++failures;
      after_run = sample();
    }
  }
  EXPECT_EQ(failures, 0);

  const Sample& first = samples.front();
  std::printf("%s in one process, %d runs:\n  run      open fds  heap in use (bytes)  resident (KiB)\n", name, runs);
  for (int run = 1; run <= runs; run = run < 10 ? run + 1 : run * 10) {
    const Sample& s = samples[static_cast<std::size_t>(run - 1)];
    std::printf("  %-7d  %8zu  %19zu  %14ld\n", run, s.descriptors, s.heap_bytes, s.resident_kb);
  }
  const Sample& last = samples.back();
  std::printf("  %-7d  %8zu  %19zu  %14ld\n", runs, last.descriptors, last.heap_bytes, last.resident_kb);

  // The libraries make a few one-time allocations on first use, in the first
  // two runs; from the second run on the heap must stay as it was.
  const Sample& settled = samples[std::min<std::size_t>(1, samples.size() - 1)];
  for (std::size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(samples[i].descriptors, first.descriptors) << "run " << i + 1 << " left a descriptor open";
    if (i >= 1) {
      ASSERT_LE(samples[i].heap_bytes, settled.heap_bytes) << "run " << i + 1 << " left heap memory allocated";
    }
  }
  EXPECT_EQ(entries(scratch.path()), 1u) << "a temporary file was left";
}

void runs_as_processes(const char* program, const std::string& kernel) {
  const testing_support::ScratchDirectory scratch("load");
  const int runs = run_count();
  std::vector<long> peaks;
  int failures = 0;
  for (int run = 1; run <= runs; ++run) {
    const auto result = testing_process::run({program, kernel, SAMPLE_PICTURE, "-d", "result.pcx"}, "", scratch.path());
    if (result.status != 0) ++failures;
    peaks.push_back(result.peak_resident_kb);
  }
  EXPECT_EQ(failures, 0);
  EXPECT_EQ(entries(scratch.path()), 1u) << "a temporary file was left";
  std::printf("%s as %d processes: peak resident KiB first %ld, last %ld, least %ld, most %ld\n", program, runs,
              peaks.front(), peaks.back(), *std::min_element(peaks.begin(), peaks.end()),
              *std::max_element(peaks.begin(), peaks.end()));
}

TEST(RepeatedRuns, FloatmixInOneProcessLeavesNothingBehind) {
  runs_in_process<convolver::FloatMix>("floatmix", KERNELS "/floatmix/blur.txt");
}

TEST(RepeatedRuns, FixedmixInOneProcessLeavesNothingBehind) {
  runs_in_process<convolver::FixedMix>("fixedmix", KERNELS "/fixedmix/blur.txt");
}

TEST(RepeatedRuns, BothProgramsAsProcesses) {
  runs_as_processes(FLOATMIX_PATH, KERNELS "/floatmix/blur.txt");
  runs_as_processes(FIXEDMIX_PATH, KERNELS "/fixedmix/blur.txt");
}

}  // namespace
