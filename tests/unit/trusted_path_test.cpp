// Which module files may be run: each folder on the way and the file itself
// belong to root or the user, and no one else can write to the file or the
// folder that holds it; a folder further up may be sticky and open to all.

#include "sys/trusted_path.hpp"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "support/scratch_directory.hpp"
#include "sys/unique_fd.hpp"

namespace {

using convolver::untrusted_because;

// Whether "/" is the real root folder. qemu-user run with a sysroot (-L, as
// the cross builds' tests are) stands that folder in for "/" wherever it has
// the name, so a walk from "/" would not reach the scratch folder.
bool root_is_real() {
  const convolver::UniqueFd root(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC));
  struct stat opened {
  }, real_root{};
  return ::fstat(root.get(), &opened) == 0 && ::stat("/proc/self/root/", &real_root) == 0 &&
         opened.st_dev == real_root.st_dev && opened.st_ino == real_root.st_ino;
}

class TrustedPath : public ::testing::Test {
 protected:
  TrustedPath() { ::chmod(scratch_.path().c_str(), 0700); }
  void SetUp() override {
    if (!root_is_real()) GTEST_SKIP() << "the emulator stands a sysroot in for /";
  }

  std::string folder(const std::string& name, mode_t mode) const {
    const std::string path = scratch_ / name;
    ::mkdir(path.c_str(), 0700);
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string file(const std::string& name, mode_t mode = 0755) const {
    const std::string path = scratch_ / name;
    std::ofstream(path) << "#!/bin/sh\n";
    ::chmod(path.c_str(), mode);
    return path;
  }
  std::string link(const std::string& name, const std::string& target) const {
    const std::string path = scratch_ / name;
    EXPECT_EQ(::symlink(target.c_str(), path.c_str()), 0);
    return path;
  }
  const std::string& scratch() const { return scratch_.path(); }

 private:
  testing_support::ScratchDirectory scratch_{"trusted_path"};
};

TEST_F(TrustedPath, OwnFilesInOwnFoldersAreTrusted) {
  folder("bin", 0755);
  EXPECT_EQ(untrusted_because(file("bin/module")), "");
  // A sticky folder open to all further up, as /tmp: no one else can move
  // what is ours inside it.
  folder("shared", 01777);
  folder("shared/ours", 0755);
  EXPECT_EQ(untrusted_because(file("shared/ours/module")), "");
  // Links are followed, and "..", from the folder that holds the link.
  link("bin/relative", "../bin/module");
  EXPECT_EQ(untrusted_because(scratch() + "/bin/relative"), "");
  link("bin/absolute", scratch() + "/shared/ours/module");
  EXPECT_EQ(untrusted_because(scratch() + "/bin/absolute"), "");
}

TEST_F(TrustedPath, WhatOthersCanWriteIsRefusedAndNamed) {
  folder("open", 0777);
  folder("group", 0775);
  folder("sticky", 01777);
  folder("sticky/module-folder", 0777);
  folder("bin", 0755);
  struct Case {
    std::string path;
    std::string because;
  };
  const Case cases[] = {
      {file("open/module"), scratch() + "/open is writable by others"},
      {file("group/module"), scratch() + "/group is writable by its group"},
      // The folder that holds the module has no sticky exception.
      {file("sticky/module"), scratch() + "/sticky is writable by others"},
      {file("sticky/module-folder/module"), scratch() + "/sticky/module-folder is writable by others"},
      {file("bin/writable", 0775), scratch() + "/bin/writable is writable by its group"},
      {file("bin/everyones", 0757), scratch() + "/bin/everyones is writable by others"},
      // A link in a folder others can write to, to a trusted module: the link
      // itself could be swapped.
      {link("open/link", scratch() + "/bin/writable"), scratch() + "/open is writable by others"},
      // A trusted link to a module in such a folder.
      {link("bin/to-open", "../open/module"), scratch() + "/open is writable by others"},
      {folder("bin/folder", 0755), scratch() + "/bin/folder is not a file"},
      {scratch() + "/bin/missing", scratch() + "/bin/missing: No such file or directory"},
      {link("bin/loop", "loop"), scratch() + "/bin/loop: Too many levels of symbolic links"},
  };
  for (const Case& c : cases) EXPECT_EQ(untrusted_because(c.path), c.because) << c.path;
}

TEST_F(TrustedPath, FilesOfOtherUsersAreRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "needs root to give files to another user";
  folder("bin", 0755);
  const std::string theirs = file("bin/theirs");
  ASSERT_EQ(::chown(theirs.c_str(), 65534, 65534), 0);
  EXPECT_EQ(untrusted_because(theirs), theirs + " belongs to user 65534, neither root nor the user running it");
  const std::string their_folder = folder("their-folder", 0755);
  const std::string inside = file("their-folder/module");
  ASSERT_EQ(::chown(their_folder.c_str(), 65534, 65534), 0);
  EXPECT_EQ(untrusted_because(inside), their_folder + " belongs to user 65534, neither root nor the user running it");
}

}  // namespace
