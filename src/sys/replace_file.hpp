#pragma once
// Writes a file so that no failure loses data and no name can turn the save
// against its user. The destination is looked up once, by the kernel's own
// path walk (so its link protections and permission checks apply), and every
// later decision is made on the descriptors that walk gave. A regular file
// gets its new content in a temporary file beside it, in the folder proved by
// device and inode to hold that very file, which replaces it by rename only
// when every byte is written and synced; a character device or FIFO is
// written in place. The program's own descriptors are never a destination.
// Names are resolved against the run's folder, and a folder that keeps its
// names beneath it keeps every walk of the save there, the walks that find
// the file's own place included.

#include <sys/stat.h>

#include <cstdint>
#include <span>
#include <string>

#include "sys/file_folder.hpp"
#include "sys/unique_fd.hpp"

namespace convolver {

class ReplaceFile {
 public:
  ReplaceFile() = default;
  // Removes the temporary file unless commit() succeeded.
  ~ReplaceFile();
  ReplaceFile(const ReplaceFile&) = delete;
  ReplaceFile& operator=(const ReplaceFile&) = delete;

  enum class Opened {
    yes,
    refused,         // cannot be written: a directory, a read-only file, a directory we
                     // cannot write, no such directory, a dangling symbolic link, a file
                     // that kept moving while its folder was looked for
    own_descriptor,  // one of the program's own descriptors from 3 up, however named
  };
  // Prepares to replace `destination`, a name in `folder`.
  Opened open(const char* destination, const FileFolder& folder = {});
  // Writes all of `bytes`; false on any failure or when an interrupt arrived.
  bool write(std::span<const std::uint8_t> bytes);
  // Syncs the new file and puts it in the destination's place.
  bool commit();

 private:
  bool open_new(const std::string& directory, std::string base);
  bool open_in_place(int target);
  bool find_place(int target, const struct stat& status, const std::string& directory, const std::string& base);
  bool create_temporary(mode_t mode);
  UniqueFd open_directory(const std::string& directory) const;
  void discard();

  FileFolder folder_;

  UniqueFd fd_;         // the temporary file, or the device or FIFO itself
  UniqueFd directory_;  // the directory of the temporary file; invalid when writing in place
  std::string name_;    // the destination's name in that directory
  std::string temporary_;
  bool failed_ = false;
};

}  // namespace convolver
