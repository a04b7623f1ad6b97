// Running out of memory at any allocation of a run, on a pseudo-terminal,
// off-screen and with the terminal view: the run never aborts; it ends with
// status 1 and its message (or, past the last allocation, completes), the
// terminal gets back its modes and its cursor, no temporary file is left, and
// the destination is either as it was or the complete result.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/pcx_fixture.hpp"
#include "support/process.hpp"
#include "support/scratch_directory.hpp"

namespace {

namespace fs = std::filesystem;
using testing_pcx::Bytes;

const fs::path build_dir = CONVOLVER_BUILD_DIR;
constexpr int most_allocations = 3000;

TEST(OutOfMemory, AtEveryAllocationEndsTheRunCleanly) {
  testing_support::ScratchDirectory scratch("allocations");
  const std::string identity = "0 0 0\n0 1 0\n0 0 0\n";
  testing_pcx::write_file(scratch / "identity.txt", Bytes(identity.begin(), identity.end()));
  fs::copy_file(build_dir / "samples" / "gray-ramp.pcx", scratch / "picture.pcx");
  const Bytes old(5000, 'o');
  const std::string program = (build_dir / "floatmix-failing-allocations").string();
  const std::vector<std::string> argv = {program, "identity.txt", "picture.pcx", "-d", "result.pcx"};

  for (const char* display : {"none", "terminal"}) {
    auto environment = testing_process::default_environment();
    environment["CONVOLVER_DISPLAY"] = display;
    environment["TERM"] = "xterm-256color";
    const auto complete = testing_process::run_on_terminal(argv, "k", scratch.path(), environment);
    ASSERT_EQ(complete.status, 0) << complete.output;
    const Bytes expected = testing_pcx::read_file(scratch / "result.pcx");

    bool reached_the_end = false;
    for (int at = 1; at <= most_allocations && !reached_the_end; ++at) {
      SCOPED_TRACE(std::string(display) + ", allocation " + std::to_string(at));
      testing_pcx::write_file(scratch / "result.pcx", old);
      environment["CONVOLVER_FAIL_ALLOCATION_AT"] = std::to_string(at);
      const auto run = testing_process::run_on_terminal(argv, "k", scratch.path(), environment);
      reached_the_end = run.status == 0;
      if (!reached_the_end) {
        ASSERT_EQ(run.status, 1) << run.output;
        const bool reported = run.output.find("floatmix: out of memory; the run was stopped") != std::string::npos ||
                              run.output.find("Could Not Allocate the Work Buffer") != std::string::npos;
        EXPECT_TRUE(reported) << run.output;
      }
      EXPECT_TRUE(run.terminal_modes_kept);
      const auto hidden = run.output.rfind("\033[?25l");
      EXPECT_TRUE(hidden == std::string::npos || run.output.find("\033[?25h", hidden) != std::string::npos)
          << "the cursor was left hidden";
      const Bytes saved = testing_pcx::read_file(scratch / "result.pcx");
      EXPECT_TRUE(saved == old || saved == expected) << "a damaged destination";
      std::size_t entries = 0;
      for ([[maybe_unused]] const auto& entry : fs::directory_iterator(scratch.path())) ++entries;
      EXPECT_EQ(entries, 3u) << "a temporary file was left";
    }
    EXPECT_TRUE(reached_the_end) << "more than " << most_allocations << " allocations";
  }
}

// The work buffer alone cannot be had: its message, status 1, no closing
// screen, and the terminal and the display given back.
TEST(OutOfMemory, WithoutTheWorkBufferTheRunEndsWithItsMessage) {
  testing_support::ScratchDirectory scratch("work-buffer");
  const std::string identity = "0 0 0\n0 1 0\n0 0 0\n";
  testing_pcx::write_file(scratch / "identity.txt", Bytes(identity.begin(), identity.end()));
  fs::copy_file(build_dir / "samples" / "gray-ramp.pcx", scratch / "picture.pcx");
  const std::vector<std::string> argv = {(build_dir / "floatmix-failing-allocations").string(), "identity.txt",
                                         "picture.pcx", "-d", "result.pcx"};
  for (const char* display : {"none", "terminal"}) {
    SCOPED_TRACE(display);
    auto environment = testing_process::default_environment();
    environment["CONVOLVER_DISPLAY"] = display;
    environment["TERM"] = "xterm-256color";
    environment["CONVOLVER_FAIL_ALLOCATION_OF_SIZE"] = "30000";
    const auto run = testing_process::run_on_terminal(argv, "k", scratch.path(), environment);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_NE(run.output.find("Could Not Allocate the Work Buffer"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("out of memory"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("Quiet Harbor BBS"), std::string::npos) << "the closing screen after the failure";
    EXPECT_FALSE(fs::exists(scratch / "result.pcx"));
    EXPECT_TRUE(run.terminal_modes_kept);
    const auto hidden = run.output.rfind("\033[?25l");
    // The terminal view had started: it hides the cursor over the picture.
    if (std::string(display) == "terminal") {
      EXPECT_NE(hidden, std::string::npos) << run.output;
    }
    EXPECT_TRUE(hidden == std::string::npos || run.output.find("\033[?25h", hidden) != std::string::npos)
        << "the cursor was left hidden";
    const auto reporting = run.output.rfind("\033[?1000h");
    EXPECT_TRUE(reporting == std::string::npos || run.output.find("\033[?1000l", reporting) != std::string::npos)
        << "the button reports were left on";
  }
}

}  // namespace
