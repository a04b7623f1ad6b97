// The web page's folders: its runs work in the page's file system from its
// current folder, and no run there asks for names kept beneath a folder, for
// which the page's system has no walk.

#include "sys/file_folder.hpp"

#include <cerrno>

namespace convolver {

int open_in(const FileFolder& folder, const char* name, int flags, mode_t mode) {
  if (!folder.beneath) return ::openat(folder.fd, name, flags, mode);
  errno = ENOSYS;
  return -1;
}

}  // namespace convolver
