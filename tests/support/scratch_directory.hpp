#pragma once
// A fresh directory for the running test, named after it and removed after it.

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>

namespace testing_support {

class ScratchDirectory {
 public:
  explicit ScratchDirectory(const std::string& prefix) {
    const auto* test = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = prefix + "_" + test->test_suite_name() + "_" + test->name();
    // Parameterised tests have slashes in their names: one folder, not nested ones.
    std::replace(name.begin(), name.end(), '/', '_');
    path_ = ::testing::TempDir() + name + "_" + std::to_string(::getpid());  // two runs at once never share one
    std::filesystem::remove_all(path_);
    std::filesystem::create_directories(path_);
  }
  ~ScratchDirectory() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDirectory(const ScratchDirectory&) = delete;
  ScratchDirectory& operator=(const ScratchDirectory&) = delete;

  const std::string& path() const { return path_; }
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testing_support
