#include "sys/replace_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

#include "sys/interrupt.hpp"

namespace convolver {
namespace {

constexpr int max_link_depth = 40;

std::string directory_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

// Follows symbolic links to the name that a write would reach, which need
// not exist yet (a dangling link names the file to create).
bool follow_links(std::string path, std::string& target) {
  for (int depth = 0; depth < max_link_depth; ++depth) {
    struct stat status {};
    if (::lstat(path.c_str(), &status) != 0 || !S_ISLNK(status.st_mode)) {
      target = std::move(path);
      return true;
    }
    char link[PATH_MAX];
    const ssize_t length = ::readlink(path.c_str(), link, sizeof link);
    if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link) return false;
    std::string next(link, static_cast<std::size_t>(length));
    path = next.front() == '/' ? next : directory_of(path) + "/" + next;
  }
  return false;
}

// Whether we may write to what `status` describes. Root passes every
// permission check, so for root a file with no write bit at all counts as
// read-only, as it would on a system where the attribute is enforced.
bool may_write(const char* path, const struct stat& status) {
  if (::geteuid() == 0) return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0;
  return ::faccessat(AT_FDCWD, path, W_OK, AT_EACCESS) == 0;
}

mode_t new_file_mode() {
  const mode_t mask = ::umask(0);
  ::umask(mask);
  return 0666 & ~mask;
}

bool sync_directory(const std::string& directory) {
  UniqueFd fd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return fd.valid() && ::fsync(fd.get()) == 0;
}

}  // namespace

ReplaceFile::~ReplaceFile() { discard(); }

void ReplaceFile::discard() {
  fd_.reset();
  if (!temporary_.empty()) ::unlink(temporary_.c_str());
  temporary_.clear();
}

bool ReplaceFile::open(const char* destination) {
  if (destination == nullptr || *destination == '\0' || !follow_links(destination, target_)) return false;

  struct stat status {};
  const bool exists = ::stat(target_.c_str(), &status) == 0;
  if (!exists && errno != ENOENT) return false;
  if (exists && (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode))) {
    // A device or FIFO is written in place; a FIFO without a reader fails
    // instead of hanging.
    if (!may_write(target_.c_str(), status)) return false;
    fd_.reset(::open(target_.c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
    if (!fd_.valid()) return false;
    const int flags = ::fcntl(fd_.get(), F_GETFL);
    return flags >= 0 && ::fcntl(fd_.get(), F_SETFL, flags & ~O_NONBLOCK) == 0;
  }
  if (exists && (!S_ISREG(status.st_mode) || !may_write(target_.c_str(), status))) return false;

  const std::string directory = directory_of(target_);
  struct stat directory_status {};
  if (::stat(directory.c_str(), &directory_status) != 0 || !S_ISDIR(directory_status.st_mode) ||
      !may_write(directory.c_str(), directory_status)) {
    return false;
  }

  const auto slash = target_.rfind('/');
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  std::string pattern = directory + "/." + base + ".XXXXXX";
  const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  if (fd < 0) return false;
  fd_.reset(fd);
  temporary_ = std::move(pattern);
  const mode_t mode = exists ? (status.st_mode & 07777) : new_file_mode();
  if (::fchmod(fd_.get(), mode) != 0) {
    discard();
    return false;
  }
  return true;
}

bool ReplaceFile::write(std::span<const std::uint8_t> bytes) {
  while (!failed_ && !bytes.empty()) {
    if (pending_interrupt() != 0) {
      failed_ = true;
      break;
    }
    const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) {
      failed_ = true;
      break;
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return !failed_;
}

bool ReplaceFile::commit() {
  if (failed_ || !fd_.valid() || pending_interrupt() != 0) return false;
  if (temporary_.empty()) return fd_.reset();
  if (::fsync(fd_.get()) != 0 || !fd_.reset()) return false;
  if (::rename(temporary_.c_str(), target_.c_str()) != 0) return false;
  temporary_.clear();
  return sync_directory(directory_of(target_));
}

}  // namespace convolver
