#pragma once
// Helpers shared by the fuzz harnesses: a failed check that the fuzzer sees
// as a crash, and an in-memory file with a real descriptor, so that the
// readers' descriptor path runs on the same bytes as their memory path.

#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <span>
#include <string>

#include "sys/unique_fd.hpp"

namespace convolver::fuzz {

// Ends the process with a message when `condition` is false; the fuzzer keeps
// the input that caused it.
inline void check(bool condition, const char* what) {
  if (condition) return;
  std::fprintf(stderr, "fuzz check failed: %s\n", what);
  std::abort();
}

// A file that holds `bytes`, read from its start.
inline UniqueFd memory_file(std::span<const std::uint8_t> bytes) {
  UniqueFd fd(::memfd_create("fuzz-input", MFD_CLOEXEC));
  check(fd.valid(), "memfd_create");
  std::size_t done = 0;
  while (done < bytes.size()) {
    const ssize_t written = ::write(fd.get(), bytes.data() + done, bytes.size() - done);
    check(written > 0, "write to memfd");
    done += static_cast<std::size_t>(written);
  }
  check(::lseek(fd.get(), 0, SEEK_SET) == 0, "lseek memfd");
  return fd;
}

// Makes a private directory under $TMPDIR (or /tmp) that is removed with
// everything in it when the process exits normally.
inline std::string private_directory(const char* purpose) {
  static std::string made;
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr ? base : "/tmp") + "/" + purpose + "." + std::to_string(::getpid()) + ".XXXXXX";
  check(made.empty() && ::mkdtemp(pattern.data()) != nullptr, "mkdtemp");
  made = pattern;
  std::atexit([] {
    std::error_code ignored;
    std::filesystem::remove_all(made, ignored);
  });
  return made;
}

}  // namespace convolver::fuzz
