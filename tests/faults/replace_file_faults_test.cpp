// The safe file replace under faults that a real disk seldom shows on
// demand: a write failing at any call, short and interrupted writes, fsync
// and close errors, a failing rename, and the set-up calls failing. Whatever
// fails, an existing destination keeps its old bytes and no temporary file is
// left; whatever succeeds gives the complete new content.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "dos/kit.hpp"
#include "dos/machine.hpp"
#include "dos/video.hpp"
#include "faults/system_call_faults.hpp"
#include "run/save.hpp"
#include "support/pcx_fixture.hpp"
#include "support/scratch_directory.hpp"
#include "sys/interrupt.hpp"
#include "sys/replace_file.hpp"

namespace convolver {
namespace {

namespace fs = std::filesystem;
using faults::FaultPlan;
using faults::InjectedFaults;
using testing_pcx::Bytes;
using testing_pcx::read_file;
using testing_pcx::write_file;

// The save writes its blocks from a 30000-byte buffer; these chunks do the same.
constexpr std::size_t block = 29000;

Bytes pattern(std::size_t size, unsigned seed) {
  std::mt19937 generator(seed);
  Bytes bytes(size);
  for (auto& byte : bytes) byte = static_cast<std::uint8_t>(generator());
  return bytes;
}

class ReplaceFileFaults : public ::testing::Test {
 protected:
  void SetUp() override { write_file(destination_, old_); }

  // Replaces the destination with `payload` in blocks; true when committed.
  bool replace(const Bytes& payload) {
    ReplaceFile file;
    if (file.open(destination_.c_str()) != ReplaceFile::Opened::yes) return false;
    for (std::size_t at = 0; at < payload.size(); at += block) {
      const std::size_t size = std::min(block, payload.size() - at);
      if (!file.write(std::span(payload).subspan(at, size))) return false;
    }
    return file.commit();
  }

  std::vector<std::string> entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(directory_)) names.push_back(entry.path().filename());
    return names;
  }

  void expect_old_file_kept() {
    EXPECT_EQ(read_file(destination_), old_);
    EXPECT_EQ(entries(), std::vector<std::string>{"dest.pcx"}) << "a temporary file was left";
  }

  testing_support::ScratchDirectory scratch_{"replace_faults"};
  const std::string& directory_ = scratch_.path();
  const std::string destination_ = scratch_ / "dest.pcx";
  const Bytes old_ = pattern(70000, 1);
  const Bytes new_ = pattern(100000, 2);  // four blocks
};

TEST_F(ReplaceFileFaults, WriteFailingAtAnyCallKeepsTheOldFile) {
  for (const int error : {ENOSPC, EIO, EFBIG, 0}) {
    for (int call = 1; call <= 4; ++call) {
      SCOPED_TRACE("errno " + std::to_string(error) + " at write " + std::to_string(call));
      InjectedFaults faults(FaultPlan{.fail_write_at = call, .write_errno = error});
      EXPECT_FALSE(replace(new_));
      EXPECT_EQ(faults.renames(), 0);
      expect_old_file_kept();
    }
  }
}

TEST_F(ReplaceFileFaults, ShortWritesAreContinuedToTheEnd) {
  InjectedFaults faults(FaultPlan{.max_write_bytes = 4093});
  EXPECT_TRUE(replace(new_));
  EXPECT_GT(faults.writes(), 24);
  EXPECT_EQ(read_file(destination_), new_);
  EXPECT_EQ(entries(), std::vector<std::string>{"dest.pcx"});
}

TEST_F(ReplaceFileFaults, InterruptedWritesAreRetried) {
  InjectedFaults faults(FaultPlan{.max_write_bytes = 10000, .interrupt_every_write = 2});
  EXPECT_TRUE(replace(new_));
  EXPECT_EQ(read_file(destination_), new_);
  EXPECT_EQ(entries(), std::vector<std::string>{"dest.pcx"});
}

TEST_F(ReplaceFileFaults, AShortWriteThenAFailureKeepsTheOldFile) {
  // The way a full disk or a file size limit shows: part of a block, then an error.
  InjectedFaults faults(FaultPlan{.fail_write_at = 3, .write_errno = ENOSPC, .max_write_bytes = 20000});
  EXPECT_FALSE(replace(new_));
  expect_old_file_kept();
}

TEST_F(ReplaceFileFaults, FailuresAtTheEndKeepTheOldFile) {
  const struct {
    const char* what;
    FaultPlan plan;
  } cases[] = {
      {"fsync EIO", {.fsync_errno = EIO}},   {"fsync ENOSPC", {.fsync_errno = ENOSPC}},
      {"close EIO", {.close_errno = EIO}},   {"rename EXDEV", {.rename_errno = EXDEV}},
      {"rename EIO", {.rename_errno = EIO}}, {"rename EACCES", {.rename_errno = EACCES}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    InjectedFaults faults(c.plan);
    EXPECT_FALSE(replace(new_));
    expect_old_file_kept();
  }
}

TEST_F(ReplaceFileFaults, SetUpFailuresCreateNothing) {
  for (const FaultPlan& plan : {FaultPlan{.fchmod_errno = EPERM}, FaultPlan{.create_errno = EMFILE}}) {
    InjectedFaults faults(plan);
    ReplaceFile file;
    EXPECT_EQ(file.open(destination_.c_str()), ReplaceFile::Opened::refused);
    expect_old_file_kept();
  }
}

TEST_F(ReplaceFileFaults, DirectorySyncFailureAfterTheRenameIsReported) {
  // The new file is complete and in place, but not known to be durable: the
  // save says so rather than claim success.
  InjectedFaults faults(FaultPlan{.directory_fsync_errno = EIO});
  EXPECT_FALSE(replace(new_));
  EXPECT_EQ(read_file(destination_), new_);
  EXPECT_EQ(entries(), std::vector<std::string>{"dest.pcx"});
}

// The file a followed link leads to is exchanged with another one between
// the walk that opened it and the check of its folder, at every walk: the
// folder no longer holds the file that was opened (whose mode the new file
// would take), so the save fails and writes nothing.
TEST_F(ReplaceFileFaults, ALinkedFileExchangedBeforeItsFolderIsCheckedFailsTheSave) {
  const fs::path folder = scratch_ / "real";
  fs::create_directory(folder);
  const Bytes other = pattern(5000, 4);
  write_file(folder / "a.pcx", old_);
  write_file(folder / "b.pcx", other);
  ASSERT_EQ(::chmod((folder / "a.pcx").c_str(), 0640), 0);
  ASSERT_EQ(::chmod((folder / "b.pcx").c_str(), 0600), 0);
  const std::string link = scratch_ / "link.pcx";
  fs::create_symlink(folder / "a.pcx", link);
  int exchanges = 0;
  InjectedFaults faults(FaultPlan{.after_readlink = [&] {
    ASSERT_EQ(::renameat2(AT_FDCWD, (folder / "a.pcx").c_str(), AT_FDCWD, (folder / "b.pcx").c_str(), RENAME_EXCHANGE),
              0);
    ++exchanges;
  }});
  {
    ReplaceFile file;
    EXPECT_FALSE(file.open(link.c_str()) == ReplaceFile::Opened::yes && file.write(new_) && file.commit());
  }
  EXPECT_GT(exchanges, 0);
  EXPECT_EQ(faults.writes(), 0);
  EXPECT_EQ(faults.renames(), 0);
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) {
    names.push_back(entry.path().filename());
    const Bytes content = read_file(entry.path());
    EXPECT_TRUE(content == old_ || content == other) << entry.path() << " was written";
    EXPECT_EQ(fs::status(entry.path()).permissions(), content == old_ ? fs::perms(0640) : fs::perms(0600));
  }
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"a.pcx", "b.pcx"})) << "a temporary file was left";
}

// Each signal that ends a run, at its default action (which would kill the
// process and leave the temporary file): recorded instead, it fails the save.
TEST_F(ReplaceFileFaults, ASignalDuringTheWritesKeepsTheOldFile) {
  for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGALRM, SIGUSR1, SIGUSR2}) {
    SCOPED_TRACE(sigabbrev_np(signal));
    std::signal(signal, SIG_DFL);
    {
      InterruptGuard guard;
      ReplaceFile file;
      ASSERT_EQ(file.open(destination_.c_str()), ReplaceFile::Opened::yes);
      EXPECT_TRUE(file.write(std::span(new_).first(block)));
      std::raise(signal);
      EXPECT_EQ(pending_interrupt(), signal);
      EXPECT_FALSE(file.write(std::span(new_).subspan(block, block)));
      EXPECT_FALSE(file.commit());
    }
    expect_old_file_kept();
  }
  // A new guard forgets the signal, so the later tests start clean.
  InterruptGuard forget;
}

// The whole save, as the programs call it.
class SaveFaults : public ReplaceFileFaults {
 protected:
  void SetUp() override {
    ReplaceFileFaults::SetUp();
    ASSERT_NE(set_video_mode(machine, video_mode_13h), 0);
    ASSERT_EQ(set_work_buffer(machine.kit, work_buffer_.data(), std::uint16_t{30000}), KitStatus::ok);
    // Values of 192 and more with every neighbour different: each pixel is a
    // pair, so every row takes its longest encoding.
    const Bytes noise = pattern(screen_pixels, 3);
    for (std::size_t i = 0; i < screen_pixels; ++i) {
      machine.video.screen.pixels[i] = static_cast<std::uint8_t>(0xC0 | (noise[i] & 0x3E) | (i & 1));
    }
    for (std::size_t i = 0; i < 256; ++i) machine.video.screen.colours[i] = Rgb{std::uint8_t(i & 63), 7, 63};
  }
  void TearDown() override {
    set_work_buffer(machine.kit, nullptr, 0);
    set_video_mode(machine, video_mode_startup);
  }

  KitStatus save() { return save_picture(machine, destination_.c_str(), 320, 200); }

  Machine machine{settings_asking_for("none")};
  std::array<std::uint8_t, 30000> work_buffer_{};
};

TEST_F(SaveFaults, AFailedWriteAnywhereKeepsTheOldFile) {
  int writes = 0;
  {
    InjectedFaults counting(FaultPlan{});
    ASSERT_EQ(save(), KitStatus::ok);
    writes = counting.writes();
  }
  EXPECT_EQ(writes, 5);  // five blocks from the 30000-byte buffer, the trailer behind the last rows
  write_file(destination_, old_);
  for (int call = 1; call <= writes; ++call) {
    SCOPED_TRACE("write " + std::to_string(call));
    InjectedFaults faults(FaultPlan{.fail_write_at = call, .write_errno = ENOSPC});
    EXPECT_EQ(save(), KitStatus::write_error);
    expect_old_file_kept();
  }
}

TEST_F(SaveFaults, ShortAndInterruptedWritesGiveTheSameFile) {
  ASSERT_EQ(save(), KitStatus::ok);
  const Bytes clean = read_file(destination_);
  ASSERT_EQ(clean.size(), 128u + 200u * 640u + 769u);
  write_file(destination_, old_);
  {
    InjectedFaults faults(FaultPlan{.max_write_bytes = 777, .interrupt_every_write = 3});
    EXPECT_EQ(save(), KitStatus::ok);
  }
  EXPECT_EQ(read_file(destination_), clean);
  EXPECT_EQ(entries(), std::vector<std::string>{"dest.pcx"});
}

}  // namespace
}  // namespace convolver
