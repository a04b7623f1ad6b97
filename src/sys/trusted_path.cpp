#include "sys/trusted_path.hpp"

#include <fcntl.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <vector>

#include "sys/unique_fd.hpp"

namespace convolver {
namespace {

// As many as the kernel follows in one walk.
constexpr int most_links = 40;

// Adds the names of `path` to the names still to walk, which are taken from
// the back.
void push_names(std::vector<std::string>& names, std::string_view path) {
  std::vector<std::string> in_order;
  while (!path.empty()) {
    const std::size_t end = path.find('/');
    const std::string_view name = path.substr(0, end);
    if (!name.empty() && name != ".") in_order.emplace_back(name);
    if (end == std::string_view::npos) break;
    path.remove_prefix(end + 1);
  }
  names.insert(names.end(), in_order.rbegin(), in_order.rend());
}

// Why the folder or file `shown` may not be trusted, or empty. `sticky_may_share`:
// a folder above the one that holds the file, which may be writable by all
// when it is sticky.
std::string untrusted_entry(const struct stat& status, const std::string& shown, bool sticky_may_share) {
  if (status.st_uid != 0 && status.st_uid != ::geteuid()) {
    return shown + " belongs to user " + std::to_string(status.st_uid) + ", neither root nor the user running it";
  }
  if (sticky_may_share && S_ISDIR(status.st_mode) && (status.st_mode & S_ISVTX) != 0) return {};
  if ((status.st_mode & S_IWOTH) != 0) return shown + " is writable by others";
  if ((status.st_mode & S_IWGRP) != 0) return shown + " is writable by its group";
  return {};
}

}  // namespace

std::string untrusted_because(const std::string& path) {
  // Each name is opened from the folder before it without following a link,
  // and checked on its descriptor; a link's text is walked the same way, on
  // from the folder that holds the link (or from / when it is absolute).
  std::vector<std::string> names;
  push_names(names, path);
  std::vector<std::string> walked;  // the folder reached, as names from /
  const auto shown = [&walked] {
    std::string text;
    for (const std::string& name : walked) text += "/" + name;
    return text.empty() ? std::string("/") : text;
  };
  const auto failed = [&](const std::string& name) {
    return (walked.empty() ? "" : shown()) + "/" + name + ": " + std::strerror(errno);
  };
  const auto open_root = [] { return UniqueFd(::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC)); };
  UniqueFd folder = open_root();
  struct stat folder_status {};
  if (!folder.valid() || ::fstat(folder.get(), &folder_status) != 0) return "/: " + std::string(std::strerror(errno));
  if (std::string why = untrusted_entry(folder_status, "/", true); !why.empty()) return why;
  int links = 0;
  while (!names.empty()) {
    const std::string name = std::move(names.back());
    names.pop_back();
    UniqueFd next(::openat(folder.get(), name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
    struct stat status {};
    if (!next.valid() || ::fstat(next.get(), &status) != 0) return failed(name);
    if (S_ISLNK(status.st_mode)) {
      char target[PATH_MAX];
      const ssize_t length = ::readlinkat(folder.get(), name.c_str(), target, sizeof target);
      if (length > 0 && ++links > most_links) errno = ELOOP;
      if (length <= 0 || static_cast<std::size_t>(length) >= sizeof target || links > most_links) return failed(name);
      const std::string_view text(target, static_cast<std::size_t>(length));
      push_names(names, text);
      if (text.front() == '/') {
        folder = open_root();
        walked.clear();
      }
      continue;
    }
    const std::string holder = shown();
    if (name == "..") {
      if (!walked.empty()) walked.pop_back();
    } else {
      walked.push_back(name);
    }
    if (names.empty()) {
      // The file itself, and the folder that holds it, without exception.
      if (!S_ISREG(status.st_mode)) return shown() + " is not a file";
      if (std::string why = untrusted_entry(status, shown(), false); !why.empty()) return why;
      return untrusted_entry(folder_status, holder, false);
    }
    if (!S_ISDIR(status.st_mode)) {
      errno = ENOTDIR;
      return failed(name);
    }
    if (std::string why = untrusted_entry(status, shown(), true); !why.empty()) return why;
    folder = std::move(next);
    folder_status = status;
  }
  return "/ is not a file";
}

}  // namespace convolver
