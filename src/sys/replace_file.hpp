#pragma once
// Writes a file so that no failure loses data: the new content goes to a
// temporary file beside the destination and replaces it by rename only when
// every byte is written and synced. A character device or FIFO is written in
// place instead, and a symbolic link is followed to the file it names.

#include <cstdint>
#include <span>
#include <string>

#include "sys/unique_fd.hpp"

namespace convolver {

class ReplaceFile {
 public:
  ReplaceFile() = default;
  // Removes the temporary file unless commit() succeeded.
  ~ReplaceFile();
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  // Prepares to replace `destination`; false when it cannot be written (a
  // directory, a read-only file, a directory we cannot write, no such directory).
  bool open(const char* destination);
  // Writes all of `bytes`; false on any failure or when an interrupt arrived.
  bool write(std::span<const std::uint8_t> bytes);
  // Syncs the new file and puts it in the destination's place.
  bool commit();

 private:
  void discard();

  UniqueFd fd_;
  std::string target_;     // the destination with symbolic links followed
  std::string temporary_;  // empty when writing in place
  bool failed_ = false;
};

}  // namespace convolver
