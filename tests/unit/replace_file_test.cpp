#include "sys/replace_file.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/openat2.h>
#include <sys/mman.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include "support/pcx_fixture.hpp"
#include "support/scratch_directory.hpp"

namespace convolver {
namespace {

namespace fs = std::filesystem;
using testing_pcx::Bytes;

class Replace : public ::testing::Test {
 protected:
  std::string path(const std::string& name) const { return scratch_ / name; }

  static bool save(const std::string& destination, const Bytes& content) {
    ReplaceFile file;
    return file.open(destination.c_str()) == ReplaceFile::Opened::yes && file.write(content) && file.commit();
  }

  // Names in the directory besides the ones the test made.
  std::size_t entries() const {
    return static_cast<std::size_t>(std::distance(fs::directory_iterator(directory_), fs::directory_iterator()));
  }

  testing_support::ScratchDirectory scratch_{"replace"};
  const std::string& directory_ = scratch_.path();
};

TEST_F(Replace, ReplacesWholeAndKeepsThePermissionBits) {
  const std::string target = path("out.pcx");
  testing_pcx::write_file(target, Bytes(5000, 1));
  ::chmod(target.c_str(), 0640);
  ASSERT_TRUE(save(target, Bytes{1, 2, 3}));
  EXPECT_EQ(testing_pcx::read_file(target), (Bytes{1, 2, 3}));
  struct stat status {};
  ::stat(target.c_str(), &status);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Replace, NewFileGetsTheUmaskMode) {
  const mode_t old = ::umask(027);
  ASSERT_TRUE(save(path("new.pcx"), Bytes{9}));
  ::umask(old);
  struct stat status {};
  ::stat(path("new.pcx").c_str(), &status);
  EXPECT_EQ(status.st_mode & 07777, 0640u);
}

TEST_F(Replace, AbandonedWriteLeavesTheOldFileAndNoTemporary) {
  const std::string target = path("keep.pcx");
  testing_pcx::write_file(target, Bytes{7, 7});
  {
    ReplaceFile file;
    ASSERT_EQ(file.open(target.c_str()), ReplaceFile::Opened::yes);
    ASSERT_TRUE(file.write(Bytes(100, 3)));
    EXPECT_EQ(entries(), 2u);
  }
  EXPECT_EQ(testing_pcx::read_file(target), (Bytes{7, 7}));
  EXPECT_EQ(entries(), 1u);
}

// The kernel's walk follows a link (and a link to a link) to the file it
// names, and the file is replaced in its own directory. A dangling link names no file that can be
// reached safely: the save fails and leaves it as it is.
TEST_F(Replace, FollowsLinksToFilesButNotDanglingOnes) {
  fs::create_directory(path("sub"));
  testing_pcx::write_file(path("sub/real.pcx"), Bytes{1});
  fs::create_symlink("sub/real.pcx", path("link.pcx"));
  ASSERT_TRUE(save(path("link.pcx"), Bytes{2}));
  EXPECT_TRUE(fs::is_symlink(path("link.pcx")));
  EXPECT_EQ(testing_pcx::read_file(path("sub/real.pcx")), Bytes{2});
  EXPECT_EQ(std::distance(fs::directory_iterator(path("sub")), fs::directory_iterator()), 1);
  fs::create_symlink("link.pcx", path("link-to-link.pcx"));
  ASSERT_TRUE(save(path("link-to-link.pcx"), Bytes{4}));
  EXPECT_TRUE(fs::is_symlink(path("link.pcx")) && fs::is_symlink(path("link-to-link.pcx")));
  EXPECT_EQ(testing_pcx::read_file(path("sub/real.pcx")), Bytes{4});

  fs::create_symlink("sub/made.pcx", path("dangling.pcx"));
  EXPECT_FALSE(save(path("dangling.pcx"), Bytes{3}));
  EXPECT_TRUE(fs::is_symlink(path("dangling.pcx")));
  EXPECT_FALSE(fs::exists(path("sub/made.pcx")));
  EXPECT_EQ(entries(), 4u);
}

// The temporary name does not grow with the destination's: a last component
// of the longest length a name may have is saved, new or replaced.
TEST_F(Replace, LongestNamesAreSaved) {
  const std::string longest = path(std::string(255, 'n'));
  ASSERT_TRUE(save(longest, Bytes{1}));
  ASSERT_TRUE(save(longest, Bytes{2}));
  EXPECT_EQ(testing_pcx::read_file(longest), Bytes{2});
  EXPECT_EQ(entries(), 1u);
}

// Only the permission bits are carried over: a replaced setuid, setgid or
// sticky file becomes a plain one.
TEST_F(Replace, NeverKeepsSetuidSetgidOrSticky) {
  const std::string target = path("planted.pcx");
  testing_pcx::write_file(target, Bytes{1});
  ASSERT_EQ(::chmod(target.c_str(), 07777), 0);
  ASSERT_TRUE(save(target, Bytes{2}));
  struct stat status {};
  ::stat(target.c_str(), &status);
  EXPECT_EQ(status.st_mode & 07777, 0777u);
}

// A descriptor's name in /proc reaches the open file itself (here a pipe)
// only through the kernel's walk: a walk of our own would read `pipe:[...]`.
TEST_F(Replace, WritesIntoAPipeNamedByItsDescriptor) {
  int ends[2];
  ASSERT_EQ(::pipe(ends), 0);
  const Bytes content(3000, 7);
  EXPECT_TRUE(save("/proc/self/fd/" + std::to_string(ends[1]), content));
  ::close(ends[1]);
  Bytes got(4000);
  const ssize_t n = ::read(ends[0], got.data(), got.size());
  ::close(ends[0]);
  got.resize(static_cast<std::size_t>(std::max<ssize_t>(n, 0)));
  EXPECT_EQ(got, content);
}

// Descriptors the program opened itself (close-on-exec, as all of its own
// are) are no destination, however they are named; a pipe handed down without
// the flag, as a caller's descriptor is, stays one (above).
TEST_F(Replace, RefusesTheProgramsOwnDescriptors) {
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_CLOEXEC | O_NONBLOCK), 0);
  int socket_ends[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, socket_ends), 0);
  const int screen = ::memfd_create("screen", MFD_CLOEXEC);
  ASSERT_GE(screen, 0);
  ASSERT_EQ(::ftruncate(screen, 64000), 0);
  for (const int fd : {pipe_ends[0], pipe_ends[1], socket_ends[0], screen}) {
    const std::string number = std::to_string(fd);
    const std::string link = path("link-" + number);
    fs::create_symlink("/proc/" + std::to_string(::getpid()) + "/fd/" + number, link);
    for (const std::string& name : {"/proc/self/fd/" + number, "/dev/fd/" + number, link}) {
      SCOPED_TRACE(name);
      ReplaceFile file;
      EXPECT_EQ(file.open(name.c_str()), ReplaceFile::Opened::own_descriptor);
    }
  }
  char byte = 0;
  EXPECT_EQ(::read(pipe_ends[0], &byte, 1), -1) << "the pipe was written";
  struct stat status {};
  ASSERT_EQ(::fstat(screen, &status), 0);
  EXPECT_EQ(status.st_size, 64000);
  for (const int fd : {pipe_ends[0], pipe_ends[1], socket_ends[0], socket_ends[1], screen}) ::close(fd);
  EXPECT_EQ(entries(), 4u) << "a temporary file was left";
}

// A regular file in its folder is replaced by a rename, even one the program
// holds open itself: its descriptor keeps the old bytes, so nothing of the
// save is fed back to it, however the file is named.
TEST_F(Replace, ARegularFileTheProgramHoldsOpenIsReplacedBesideItsDescriptor) {
  const std::string target = path("open.pcx");
  testing_pcx::write_file(target, Bytes{1, 2});
  const int held = ::open(target.c_str(), O_RDONLY | O_CLOEXEC);
  ASSERT_GE(held, 0);
  for (const std::string& name : {"/proc/self/fd/" + std::to_string(held), target}) {
    SCOPED_TRACE(name);
    ASSERT_TRUE(save(name, Bytes{3, 4, 5}));
    EXPECT_EQ(testing_pcx::read_file(target), (Bytes{3, 4, 5}));
  }
  char old[4] = {};
  EXPECT_EQ(::pread(held, old, sizeof old, 0), 2);
  EXPECT_EQ(old[1], 2) << "the held file was written in place";
  ::close(held);
  EXPECT_EQ(entries(), 1u);
}

TEST_F(Replace, OtherHardLinksKeepTheOldContent) {
  testing_pcx::write_file(path("a.pcx"), Bytes{1});
  fs::create_hard_link(path("a.pcx"), path("b.pcx"));
  ASSERT_TRUE(save(path("a.pcx"), Bytes{2}));
  EXPECT_EQ(testing_pcx::read_file(path("a.pcx")), Bytes{2});
  EXPECT_EQ(testing_pcx::read_file(path("b.pcx")), Bytes{1});
}

TEST_F(Replace, RefusesWhatCannotBeWritten) {
  fs::create_directory(path("dir"));
  testing_pcx::write_file(path("ro.pcx"), Bytes{5});
  ::chmod(path("ro.pcx").c_str(), 0444);
  EXPECT_FALSE(save(path("dir"), Bytes{1}));
  EXPECT_FALSE(save(path("ro.pcx"), Bytes{1}));
  EXPECT_FALSE(save(path("missing/x.pcx"), Bytes{1}));
  EXPECT_FALSE(save("", Bytes{1}));
  EXPECT_EQ(testing_pcx::read_file(path("ro.pcx")), Bytes{5});
  EXPECT_TRUE(fs::is_directory(path("dir")));
}

TEST_F(Replace, DevicesAreWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "making a device node needs root";
  const std::string null_node = path("null");
  ASSERT_EQ(::mknod(null_node.c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
  EXPECT_TRUE(save(null_node, Bytes(4000, 1)));
  const std::string full_node = path("full");
  ASSERT_EQ(::mknod(full_node.c_str(), S_IFCHR | 0666, makedev(1, 7)), 0);
  EXPECT_FALSE(save(full_node, Bytes(4000, 1)));
  for (const std::string& node : {null_node, full_node}) {
    struct stat status {};
    ASSERT_EQ(::stat(node.c_str(), &status), 0);
    EXPECT_TRUE(S_ISCHR(status.st_mode)) << node;
  }
  EXPECT_EQ(entries(), 2u);
}

TEST_F(Replace, FifoWithoutReaderFailsAtOnce) {
  ASSERT_EQ(::mkfifo(path("fifo").c_str(), 0600), 0);
  EXPECT_FALSE(save(path("fifo"), Bytes{1}));
}

// A folder that keeps its names beneath it, as a run sharing its process has
// one: every name is walked from the folder, a link is followed as far as it
// stays inside, and nothing that leads out of it, however, is saved, made or
// written. The folder's own parent holds the file a save must never reach.
TEST_F(Replace, BeneathAFolderNothingOutsideItIsReached) {
  open_how probe{};
  probe.flags = O_PATH;
  if (::syscall(SYS_openat2, AT_FDCWD, ".", &probe, sizeof probe) < 0 && errno == ENOSYS) {
    GTEST_SKIP() << "no openat2 here (an emulator, or a kernel before 5.6), so a save beneath a folder is refused";
  }
  const std::string outside = path("outside.pcx");
  testing_pcx::write_file(outside, Bytes{9});
  fs::create_directories(path("run/sub"));
  testing_pcx::write_file(path("run/sub/real.pcx"), Bytes{1});
  fs::create_symlink("sub/real.pcx", path("run/in.pcx"));
  fs::create_symlink("../in.pcx", path("run/sub/up.pcx"));
  fs::create_symlink("../outside.pcx", path("run/out.pcx"));
  fs::create_symlink(outside, path("run/absolute.pcx"));
  fs::create_symlink("..", path("run/parent"));
  fs::create_symlink("../made.pcx", path("run/dangling.pcx"));
  int pipe_ends[2];
  ASSERT_EQ(::pipe2(pipe_ends, O_NONBLOCK), 0);
  const UniqueFd folder(::open(path("run").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  ASSERT_TRUE(folder.valid());

  struct Case {
    std::string name;
    const char* saved_in;  // the file that gets the bytes, in the run's folder; null: refused
  };
  const Case cases[] = {
      {"new.pcx", "new.pcx"},
      {"sub/../other.pcx", "other.pcx"},
      {"in.pcx", "sub/real.pcx"},      // a link inside is followed to its file
      {"sub/up.pcx", "sub/real.pcx"},  // a link through ".." that stays inside, to a link
      {outside, nullptr},
      {"../outside.pcx", nullptr},
      {"sub/../../outside.pcx", nullptr},
      {"../made.pcx", nullptr},
      {"out.pcx", nullptr},
      {"absolute.pcx", nullptr},
      {"parent/outside.pcx", nullptr},
      {"parent/made.pcx", nullptr},
      {"dangling.pcx", nullptr},
      {"/dev/null", nullptr},
      {"/proc/self/fd/" + std::to_string(pipe_ends[1]), nullptr},
  };
  std::uint8_t next = 10;
  for (const Case& row : cases) {
    SCOPED_TRACE(row.name);
    const Bytes content{next++};
    ReplaceFile file;
    const bool saved =
        file.open(row.name.c_str(), FileFolder{.fd = folder.get(), .beneath = true}) == ReplaceFile::Opened::yes &&
        file.write(content) && file.commit();
    EXPECT_EQ(saved, row.saved_in != nullptr);
    if (row.saved_in != nullptr) {
      EXPECT_EQ(testing_pcx::read_file(path("run/") + row.saved_in), content);
    }
  }
  EXPECT_EQ(testing_pcx::read_file(outside), Bytes{9});
  EXPECT_FALSE(fs::exists(path("made.pcx")));
  EXPECT_TRUE(fs::is_symlink(path("run/in.pcx")) && fs::is_symlink(path("run/dangling.pcx")));
  char byte = 0;
  EXPECT_EQ(::read(pipe_ends[0], &byte, 1), -1) << "the pipe was written";
  ::close(pipe_ends[0]);
  ::close(pipe_ends[1]);
  // Its own files and links and the two made, no temporary file left.
  EXPECT_EQ(std::distance(fs::directory_iterator(path("run")), fs::directory_iterator()), 8);
  EXPECT_EQ(entries(), 2u);
}

// A file the save makes gets the folder's mode for new files whatever the
// process's umask, so that a run sharing its process makes them as a shell would.
TEST_F(Replace, AFolderSModeForNewFilesHoldsWhateverTheUmask) {
  const UniqueFd folder(::open(directory_.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  const mode_t old = ::umask(0277);
  ReplaceFile file;
  const bool saved =
      file.open("new.pcx", FileFolder{.fd = folder.get(), .new_file_mode = 0644}) == ReplaceFile::Opened::yes &&
      file.write(Bytes{1}) && file.commit();
  ::umask(old);
  ASSERT_TRUE(saved);
  struct stat status {};
  ASSERT_EQ(::stat(path("new.pcx").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 07777, 0644u);
}

}  // namespace
}  // namespace convolver
