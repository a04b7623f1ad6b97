// convolver.run: a whole run of floatmix or fixedmix, as the page's
// window.convolver.run gives it. The run happens in a child process of the
// module's own, forked and never executed anew, so that its signal handlers,
// current folder, umask and standard descriptors are its own and the Python
// process keeps all of its own. The child works in a fresh folder holding
// kernel.txt and picture.pcx, and Landlock lets it write nowhere else, so a
// save outside that folder fails as a save the run cannot make.

#include <dirent.h>
#include <fcntl.h>
#include <linux/landlock.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "dos/machine.hpp"
#include "python/objects.hpp"
#include "run/run.hpp"
#include "sys/retry.hpp"
#include "sys/unique_fd.hpp"
#include "sys/write_all.hpp"

namespace convolver::python {
namespace {

// What the run's folder lets the child do that it may do nowhere else.
constexpr std::uint64_t writing_rights = LANDLOCK_ACCESS_FS_WRITE_FILE | LANDLOCK_ACCESS_FS_REMOVE_DIR |
                                         LANDLOCK_ACCESS_FS_REMOVE_FILE | LANDLOCK_ACCESS_FS_MAKE_CHAR |
                                         LANDLOCK_ACCESS_FS_MAKE_DIR | LANDLOCK_ACCESS_FS_MAKE_REG |
                                         LANDLOCK_ACCESS_FS_MAKE_SOCK | LANDLOCK_ACCESS_FS_MAKE_FIFO |
                                         LANDLOCK_ACCESS_FS_MAKE_BLOCK | LANDLOCK_ACCESS_FS_MAKE_SYM;
constexpr std::uint64_t refer_right = 1ULL << 13;     // Landlock 2: links and renames across folders
constexpr std::uint64_t truncate_right = 1ULL << 14;  // Landlock 3

// The Landlock version the kernel offers, or 0.
int landlock_version() {
  const long version = ::syscall(SYS_landlock_create_ruleset, nullptr, 0, LANDLOCK_CREATE_RULESET_VERSION);
  return version > 0 ? static_cast<int>(version) : 0;
}

// Lets this process write only beneath `folder`, for good; false when the
// kernel refuses.
bool write_only_beneath(int folder, int version) {
  std::uint64_t rights = writing_rights;
  if (version >= 2) rights |= refer_right;
  if (version >= 3) rights |= truncate_right;
  landlock_ruleset_attr ruleset{};
  ruleset.handled_access_fs = rights;
  const UniqueFd rules(static_cast<int>(::syscall(SYS_landlock_create_ruleset, &ruleset, sizeof ruleset, 0)));
  if (!rules.valid()) return false;
  landlock_path_beneath_attr beneath{};
  beneath.allowed_access = rights;
  beneath.parent_fd = folder;
  if (::syscall(SYS_landlock_add_rule, rules.get(), LANDLOCK_RULE_PATH_BENEATH, &beneath, 0) != 0) return false;
  if (::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) != 0) return false;
  return ::syscall(SYS_landlock_restrict_self, rules.get(), 0) == 0;
}

// A step of the run's setting up that failed, with errno; raised as OSError
// once the GIL is held again.
struct RunFailure {
  int error;
  std::string what;
};

[[noreturn]] void raise_errno(const std::string& what) { throw RunFailure{errno, "convolver.run: " + what}; }

[[noreturn]] void raise_os_error(const RunFailure& failure) {
  const py::object error = py::module_::import("builtins").attr("OSError")(failure.error, failure.what);
  PyErr_SetObject(PyExc_OSError, error.ptr());
  throw py::error_already_set();
}

// The bytes of the file open on `fd`, from its start.
std::string contents(int fd) {
  std::string bytes;
  char block[65536];
  for (off_t at = 0;;) {
    const ssize_t got = retry_interrupted([&] { return ::pread(fd, block, sizeof block, at); });
    if (got < 0) raise_errno("cannot read the run's output");
    if (got == 0) return bytes;
    bytes.append(block, static_cast<std::size_t>(got));
    at += got;
  }
}

struct FileState {
  ino_t inode;
  std::string bytes;
};

// The regular files of `folder` by name.
std::map<std::string, FileState> regular_files(int folder) {
  std::map<std::string, FileState> files;
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) raise_errno("cannot list the run's folder");
  DIR* directory = ::fdopendir(listed);
  if (directory == nullptr) {
    ::close(listed);
    raise_errno("cannot list the run's folder");
  }
  while (const dirent* entry = ::readdir(directory)) {
    const UniqueFd file(::openat(folder, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) continue;
    files[entry->d_name] = {status.st_ino, contents(file.get())};
  }
  ::closedir(directory);
  return files;
}

// Everything in `folder`, one level deep, and the folder itself.
void remove_folder(int parent, const std::string& name) {
  const int fd = ::openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (fd >= 0) {
    if (DIR* directory = ::fdopendir(fd)) {
      while (const dirent* entry = ::readdir(directory)) {
        const std::string child = entry->d_name;
        if (child == "." || child == "..") continue;
        if (::unlinkat(fd, child.c_str(), 0) != 0) remove_folder(fd, child);
      }
      ::closedir(directory);
    } else {
      ::close(fd);
    }
  }
  ::unlinkat(parent, name.c_str(), AT_REMOVEDIR);
}

// The scratch folder of one run: `run/`, the run's own folder, and beside it
// the files that take the run's standard output and standard error (outside
// the run's folder, so no save can name them).
class Scratch {
 public:
  // In `base`, the folder for temporary files.
  explicit Scratch(const std::string& base) : path_(base + "/convolver-run-XXXXXX") {
    if (::mkdtemp(path_.data()) == nullptr) raise_errno("cannot make a folder for the run in " + path_);
    fd_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!fd_.valid()) raise_errno("cannot open " + path_);
    if (::mkdirat(fd_.get(), "run", 0755) != 0) raise_errno("cannot make the run's folder");
    run_ = UniqueFd(::openat(fd_.get(), "run", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!run_.valid()) raise_errno("cannot open the run's folder");
  }
  ~Scratch() {
    run_ = UniqueFd();
    remove_folder(fd_.get(), "run");
    ::unlinkat(fd_.get(), "stdout", 0);
    ::unlinkat(fd_.get(), "stderr", 0);
    fd_ = UniqueFd();
    ::rmdir(path_.c_str());
  }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  int run_folder() const { return run_.get(); }

  // A new file named `name` in the run's folder (0) or beside it, holding `bytes`.
  UniqueFd create(bool in_run_folder, const char* name, const std::string& bytes) const {
    UniqueFd file(::openat(in_run_folder ? run_.get() : fd_.get(), name, O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (!file.valid()) raise_errno(std::string("cannot make ") + name);
    if (!write_all(file.get(), bytes)) raise_errno(std::string("cannot write ") + name);
    return file;
  }

 private:
  std::string path_;
  UniqueFd fd_;
  UniqueFd run_;
};

// In the child: the standard descriptors and the folder of the run, no other
// descriptor of the Python process, then the run. Never returns.
template <class Variant>
[[noreturn]] void run_in_child(int folder, int output, int errors, const std::vector<std::string>& argv_text,
                               int version) {
  // As a new program starts: the signals the Python process catches back at
  // their default (what it ignores stays ignored).
  for (int number = 1; number < NSIG; ++number) {
    struct sigaction action {};
    if (::sigaction(number, nullptr, &action) == 0 && action.sa_handler != SIG_IGN && action.sa_handler != SIG_DFL) {
      ::signal(number, SIG_DFL);
    }
  }
  const int input = ::open("/dev/null", O_RDONLY);
  if (input < 0 || ::dup2(input, STDIN_FILENO) < 0 || ::dup2(output, STDOUT_FILENO) < 0 ||
      ::dup2(errors, STDERR_FILENO) < 0 || ::fchdir(folder) != 0 || !write_only_beneath(folder, version)) {
    ::_exit(127);
  }
  // What a shell hands a program: new files get mode 0644.
  ::umask(022);
  ::syscall(SYS_close_range, 3U, ~0U, 0U);
  std::vector<char*> argv;
  for (const std::string& text : argv_text) argv.push_back(const_cast<char*>(text.c_str()));
  argv.push_back(nullptr);
  // As under LC_ALL=C.UTF-8 with no display: the texts as UTF-8, nothing shown.
  Machine machine(MachineSettings{.display = {}, .utf8 = true});
  ::_exit(run_convolver<Variant>(machine, Arguments(argv.data(), argv_text.size())));
}

}  // namespace

py::dict whole_run(const std::string& program, const py::bytes& kernel, const py::bytes& picture,
                   const std::vector<std::string>& args) {
  const bool floatmix = is_floatmix(program);
  const int version = landlock_version();
  if (version == 0) {
    raise_os_error({ENOSYS, "convolver.run: the kernel offers no Landlock, which keeps a run's saves in its folder"});
  }
  std::vector<std::string> argv{program, "kernel.txt", "picture.pcx"};
  argv.insert(argv.end(), args.begin(), args.end());
  const std::string kernel_bytes = kernel;
  const std::string picture_bytes = picture;
  // Python's choice of folder for temporary files, as tempfile makes them.
  const auto temporary_folder = py::module_::import("tempfile").attr("gettempdir")().cast<std::string>();

  int status = 0;
  std::map<std::string, FileState> before;
  std::map<std::string, FileState> after;
  std::string output_bytes;
  std::string error_bytes;
  try {
    const py::gil_scoped_release unlocked;
    const Scratch scratch(temporary_folder);
    scratch.create(true, "kernel.txt", kernel_bytes);
    scratch.create(true, "picture.pcx", picture_bytes);
    const UniqueFd output = scratch.create(false, "stdout", "");
    const UniqueFd errors = scratch.create(false, "stderr", "");
    before = regular_files(scratch.run_folder());
    const pid_t child = ::fork();
    if (child < 0) raise_errno("cannot start the run");
    if (child == 0) {
      if (floatmix) run_in_child<FloatMix>(scratch.run_folder(), output.get(), errors.get(), argv, version);
      run_in_child<FixedMix>(scratch.run_folder(), output.get(), errors.get(), argv, version);
    }
    int waited = 0;
    if (retry_interrupted([&] { return ::waitpid(child, &waited, 0); }) < 0) raise_errno("cannot wait for the run");
    status = WIFEXITED(waited) ? WEXITSTATUS(waited) : 128 + WTERMSIG(waited);
    output_bytes = contents(output.get());
    error_bytes = contents(errors.get());
    after = regular_files(scratch.run_folder());
  } catch (const RunFailure& failure) {
    raise_os_error(failure);
  }
  py::dict files;
  for (const auto& [name, state] : after) {
    const auto old = before.find(name);
    if (old == before.end() || old->second.inode != state.inode || old->second.bytes != state.bytes) {
      files[py::str(name)] = py::bytes(state.bytes);
    }
  }
  py::dict result;
  result["stdout"] = py::bytes(output_bytes);
  result["stderr"] = py::bytes(error_bytes);
  result["status"] = status;
  result["files"] = files;
  return result;
}

}  // namespace convolver::python
