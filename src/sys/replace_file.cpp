#include "sys/replace_file.hpp"

#include <dirent.h>
#include <fcntl.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <charconv>
#include <climits>
#include <memory>
#include <string_view>

#include "sys/interrupt.hpp"
#include "sys/write_all.hpp"

namespace convolver {
namespace {

// A short fixed prefix and a random part: the name always fits, however long
// the destination's own name is.
constexpr std::string_view temporary_prefix = ".convolver-";
constexpr int temporary_attempts = 100;
// Walks of a destination that moved while its folder was looked for: another
// save renaming its result over the name moves it, and a few walks see a
// settled name; a name that changes at every walk is refused.
constexpr int placement_attempts = 8;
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

// The name of the file open on `fd` (AT_FDCWD: the current folder) as the
// kernel's walk resolved it, absolute; empty when it has none.
std::string resolved_name(int fd) {
  char link[PATH_MAX];
  const std::string proc_name = fd == AT_FDCWD ? "/proc/self/cwd" : descriptor_path(fd);
  const ssize_t length = ::readlink(proc_name.c_str(), link, sizeof link);
  if (length <= 0 || static_cast<std::size_t>(length) >= sizeof link || link[0] != '/') return {};
  return std::string(link, static_cast<std::size_t>(length));
}

// The file's place as the kernel resolved it, as a name to walk from
// `folder`: the absolute name, or beneath a folder that keeps its names
// there, the name within it (nothing when the file is outside it).
std::string real_place(int target, const FileFolder& folder) {
  std::string real = resolved_name(target);
  if (real.empty() || !folder.beneath) return real;
  const std::string root = resolved_name(folder.fd);
  if (root.empty()) return {};
  const std::string prefix = root == "/" ? root : root + "/";
  if (real.size() <= prefix.size() || real.compare(0, prefix.size(), prefix) != 0) return {};
  return real.substr(prefix.size());
}

// Whether the file described by `status` is one of the program's own open
// descriptors from 3 up (the interrupt pipe, a display module's socket, the
// screen memory), other than `except`: a save into one would feed the
// program its own bytes. The program opens every descriptor of its own
// close-on-exec, and none it inherited can be (exec closed those), so the flag
// tells them from a descriptor its caller handed it, as a pipe on 3.
bool is_own_descriptor(const struct stat& status, int except) {
  const std::unique_ptr<DIR, int (*)(DIR*)> listing(::opendir("/proc/self/fd"), ::closedir);
  // Without /proc no descriptor has a name, so none can be the destination.
  if (!listing) return false;
  while (const dirent* entry = ::readdir(listing.get())) {
    int fd = -1;
    const std::string_view name(entry->d_name);
    if (std::from_chars(name.data(), name.data() + name.size(), fd).ec != std::errc() || fd <= STDERR_FILENO ||
        fd == except || fd == ::dirfd(listing.get())) {
      continue;
    }
    const int flags = ::fcntl(fd, F_GETFD);
    struct stat open_file {};
    if (flags >= 0 && (flags & FD_CLOEXEC) != 0 && ::fstat(fd, &open_file) == 0 && open_file.st_dev == status.st_dev &&
        open_file.st_ino == status.st_ino) {
      return true;
    }
  }
  return false;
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
    // tries, and O_EXCL catches a name that is taken. Saves on several
    // threads at once share the counter.
    static std::atomic<std::uint32_t> counter = 0;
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

UniqueFd ReplaceFile::open_directory(const std::string& directory) const {
  return UniqueFd(open_in(folder_, directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

ReplaceFile::Opened ReplaceFile::open(const char* destination, const FileFolder& folder) {
  if (destination == nullptr || *destination == '\0') return Opened::refused;
  folder_ = folder;
  std::string directory;
  std::string base;
  split(destination, directory, base);

  for (int attempt = 0; attempt < placement_attempts; ++attempt) {
    // The one walk of the name, links followed by the kernel.
    UniqueFd target(open_in(folder_, destination, O_PATH | O_CLOEXEC));
    if (!target.valid()) {
      // A new name. A dangling link also gives ENOENT: it cannot be followed
      // safely, so the save fails rather than replace or chase it. A name
      // that leaves a folder keeping its names beneath it gives EXDEV.
      if (errno != ENOENT || base.empty()) return Opened::refused;
      return open_new(directory, std::move(base)) ? Opened::yes : Opened::refused;
    }

    struct stat status {};
    if (::fstat(target.get(), &status) != 0) return Opened::refused;
    // A regular file that its folder is proved to hold is replaced by a
    // rename, never written in place: a descriptor open on it keeps the old
    // bytes, so it needs no look among the program's own descriptors, the
    // save's most costly step. Everything else gets that look first.
    const bool writable_file = S_ISREG(status.st_mode) && may_write(target.get(), status);
    if (!writable_file || !find_place(target.get(), status, directory, base)) {
      if (is_own_descriptor(status, target.get())) return Opened::own_descriptor;
      if (S_ISCHR(status.st_mode) || S_ISFIFO(status.st_mode)) {
        return (!running_as_root() || any_write_bit(status)) && open_in_place(target.get()) ? Opened::yes
                                                                                            : Opened::refused;
      }
      if (!writable_file) return Opened::refused;
      // Not found: the file was moved or replaced since the walk; walk again.
      continue;
    }

    // Owner, group and mode are those of the file the folder was proved to hold.
    if (!create_temporary(status.st_mode & permission_bits)) return Opened::refused;
    // Root keeps the owner and group of the file it replaces.
    if ((running_as_root() && ::fchown(fd_.get(), status.st_uid, status.st_gid) != 0) ||
        ::fchmod(fd_.get(), status.st_mode & permission_bits) != 0) {
      discard();
      return Opened::refused;
    }
    return Opened::yes;
  }
  return Opened::refused;
}

// A name that does not exist yet: the walk of its directory is the one that
// counts, and the name must still be free in the directory it reached.
bool ReplaceFile::open_new(const std::string& directory, std::string base) {
  directory_ = open_directory(directory);
  struct stat entry {};
  if (!directory_.valid() || ::fstatat(directory_.get(), base.c_str(), &entry, AT_SYMLINK_NOFOLLOW) == 0 ||
      errno != ENOENT) {
    return false;
  }
  name_ = std::move(base);
  if (!create_temporary(new_file_mode)) return false;
  if (folder_.new_file_mode != 0 && ::fchmod(fd_.get(), folder_.new_file_mode) != 0) {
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

// The folder that holds the very file the walk opened, and its name there.
// Looking the folder up walks a name a second time, and between the two walks
// another user may have swapped a folder or a file: so a folder counts only
// when, through its own descriptor, its entry is that file by device and
// inode. First the name as given (a plain destination), then the file's own
// place as the kernel's walk resolved it (reached through links, or through a
// folder swapped since).
bool ReplaceFile::find_place(int target, const struct stat& status, const std::string& directory,
                             const std::string& base) {
  directory_ = open_directory(directory);
  if (directory_.valid() && names_file(directory_.get(), base, status)) {
    name_ = base;
    return true;
  }
  directory_.reset();
  const std::string real = real_place(target, folder_);
  if (real.empty()) return false;
  std::string real_directory;
  std::string real_base;
  split(real, real_directory, real_base);
  directory_ = open_directory(real_directory);
  if (directory_.valid() && names_file(directory_.get(), real_base, status)) {
    name_ = std::move(real_base);
    return true;
  }
  directory_.reset();
  return false;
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
