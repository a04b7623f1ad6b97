#include "sys/replace_file.hpp"

#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <string_view>

#include "sys/interrupt.hpp"
#include "sys/write_all.hpp"

namespace convolver {
namespace {

// A short fixed prefix and a random part: the name always fits, however long
// the destination's own name is.
constexpr std::string_view temporary_prefix = ".convolver-";
constexpr int temporary_attempts = 100;
// Never setuid, setgid or sticky: only the permission bits are carried over.
constexpr mode_t permission_bits = 0777;
constexpr mode_t new_file_mode = 0666;  // the kernel applies the umask

bool running_as_root() {
  static const bool root = ::geteuid() == 0;
  return root;
}

bool any_write_bit(const struct stat& status) { return (status.st_mode & (S_IWUSR | S_IWGRP | S_IWOTH)) != 0; }

// Whether we may write to the file behind the descriptor. Root passes every
// permission check, so for root a file with no write bit at all counts as
// read-only, as it would on a system where the attribute is enforced.
bool may_write(int fd, const struct stat& status) {
  if (running_as_root()) return any_write_bit(status);
  return ::faccessat(fd, "", W_OK, AT_EMPTY_PATH | AT_EACCESS) == 0;
}

std::string descriptor_path(int fd) { return "/proc/self/fd/" + std::to_string(fd); }

// Splits a path into its directory part and its last component.
void split(std::string_view path, std::string& directory, std::string& base) {
  const auto slash = path.rfind('/');
  directory = slash == std::string_view::npos ? "." : slash == 0 ? "/" : std::string(path.substr(0, slash));
  base = slash == std::string_view::npos ? std::string(path) : std::string(path.substr(slash + 1));
}

UniqueFd open_directory(const std::string& directory) {
  return UniqueFd(::open(directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

// Whether `name` in `directory` is, itself and not through a link, the file
// described by `status`.
bool names_file(int directory, const std::string& name, const struct stat& status) {
  struct stat entry {};
  return ::fstatat(directory, name.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 && entry.st_dev == status.st_dev &&
         entry.st_ino == status.st_ino;
}

std::string random_temporary_name() {
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  unsigned char random[12] = {};
  if (::getentropy(random, sizeof random) != 0) {
    // No random source: the process id and a counter still differ between
    // tries, and O_EXCL catches a name that is taken.
    static std::uint32_t counter = 0;
    const std::uint64_t mixed = (static_cast<std::uint64_t>(::getpid()) << 32) | ++counter;
    for (std::size_t i = 0; i < sizeof random; ++i) random[i] = static_cast<unsigned char>(mixed >> (i * 6 % 64));
  }
  std::string name(temporary_prefix);
  for (const unsigned char byte : random) name.push_back(letters[byte % (sizeof letters - 1)]);
  return name;
}

}  // namespace

ReplaceFile::~ReplaceFile() { discard(); }

void ReplaceFile::discard() {
  fd_.reset();
  if (!temporary_.empty()) ::unlinkat(directory_.get(), temporary_.c_str(), 0);
  temporary_.clear();
}

bool ReplaceFile::open(const char* destination) {
  if (destination == nullptr || *destination == '\0') return false;
  std::string directory;
  std::string base;
  split(destination, directory, base);

  // The one walk of the name, links followed by the kernel.
  UniqueFd target(::open(destination, O_PATH | O_CLOEXEC));
  if (!target.valid()) {
    if (errno != ENOENT || base.empty()) return false;
    // A new name. A dangling link also gives ENOENT: it cannot be followed
    // safely, so the save fails rather than replace or chase it.
    directory_ = open_directory(directory);
    struct stat entry {};
    if (!directory_.valid() || ::fstatat(directory_.get(), base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 ||
        errno != ENOENT) {
      return false;
    }
    name_ = std::move(base);
    return create_temporary(new_file_mode);
  }

  struct stat status {};
  if (::fstat(target.get(), &status) != 0) return false;
  if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
    return (!running_as_root() || any_write_bit(status)) && open_in_place(target.get());
  }
  if (!S_ISREG(status.st_mode) || !may_write(target.get(), status)) return false;

  directory_ = open_directory(directory);
  struct stat entry {};
  if (!directory_.valid() || base.empty() ||
      ::fstatat(directory_.get(), base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) != 0) {
    return false;
  }
  // Reached through a link: the file's own directory and name. (A regular
  // file under the name that is not the one the walk found is another save's
  // result, put there since: replacing it is as right as replacing ours.)
  if (S_ISLNK(entry.st_mode) ? !find_real_place(target.get(), status, base) : !S_ISREG(entry.st_mode)) return false;
  name_ = std::move(base);
  if (!create_temporary(status.st_mode & permission_bits)) return false;
  // Root keeps the owner and group of the file it replaces.
  if ((running_as_root() && ::fchown(fd_.get(), status.st_uid, status.st_gid) != 0) ||
      ::fchmod(fd_.get(), status.st_mode & permission_bits) != 0) {
    discard();
    return false;
  }
  return true;
}

// A device or FIFO: opened again through the descriptor, never through the
// name, so that it is the very file the walk found. Non-blocking, so that a
// FIFO without a reader fails at once instead of hanging.
bool ReplaceFile::open_in_place(int target) {
  fd_.reset(::open(descriptor_path(target).c_str(), O_WRONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  return fd_.valid();
}

bool ReplaceFile::find_real_place(int target, const struct stat& status, std::string& base) {
  char link[PATH_MAX];
  const ssize_t length = ::readlink(descriptor_path(target).c_str(), link, sizeof link);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link || link[0] != '/') return false;
  std::string directory;
  split(std::string_view(link, static_cast<std::size_t>(length)), directory, base);
  directory_ = open_directory(directory);
  return directory_.valid() && names_file(directory_.get(), base, status);
}

bool ReplaceFile::create_temporary(mode_t mode) {
  if (running_as_root()) {
    struct stat status {};
    if (::fstat(directory_.get(), &status) != 0 || !any_write_bit(status)) return false;
  }
  for (int attempt = 0; attempt < temporary_attempts; ++attempt) {
    std::string name = random_temporary_name();
    const int fd = ::openat(directory_.get(), name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, mode);
    if (fd >= 0) {
      fd_.reset(fd);
      temporary_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

bool ReplaceFile::write(std::span<const std::uint8_t> bytes) {
  if (failed_ || pending_interrupt() != 0 || !write_all(fd_.get(), bytes, interrupt_fd())) failed_ = true;
  return !failed_;
}

bool ReplaceFile::commit() {
  if (failed_ || !fd_.valid() || pending_interrupt() != 0) return false;
  if (temporary_.empty()) return fd_.reset();
  if (::fsync(fd_.get()) != 0 || !fd_.reset()) return false;
  // The name is replaced only while it is free or a regular file itself: a
  // link or anything else put there since the decision stays as it is. (A
  // regular file there may be another save's result: the last one wins.)
  struct stat entry {};
  if (::fstatat(directory_.get(), name_.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 ? !S_ISREG(entry.st_mode)
                                                                                   : errno != ENOENT) {
    return false;
  }
  if (::renameat(directory_.get(), temporary_.c_str(), directory_.get(), name_.c_str()) != 0) return false;
  temporary_.clear();
  return ::fsync(directory_.get()) == 0;
}

}  // namespace convolver
