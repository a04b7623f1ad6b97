// convolver.run: a whole run of floatmix or fixedmix, as the page's
// window.convolver.run gives it, in this process on a machine of its own. The
// run works in a fresh private folder holding kernel.txt and picture.pcx: its
// names are resolved against that folder's descriptor and every walk of them
// stays beneath it, so a save outside it is a save the run cannot make. Its
// standard input is at end of file and its standard output and error are
// files in memory; the machine leaves the process's signal handlers, current
// folder, umask and standard descriptors as they are, so that the Python
// process keeps all of its own and many threads may run at once.

#include <dirent.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <map>
#include <memory>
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

// What a shell's umask of 022 gives the files a run makes, whatever this
// process's umask is.
constexpr mode_t run_file_mode = 0644;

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

// Calls `visit` with the name of each entry of `folder`; false when the
// folder cannot be listed.
template <class Visit>
bool for_each_entry(int folder, Visit visit) {
  const int listed = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (listed < 0) return false;
  // Closed on every way out, also when `visit` throws.
  const std::unique_ptr<DIR, int (*)(DIR*)> directory(::fdopendir(listed), ::closedir);
  if (!directory) {
    ::close(listed);
    return false;
  }
  while (const dirent* entry = ::readdir(directory.get())) visit(std::string(entry->d_name));
  return true;
}

// The regular files of `folder` by name.
std::map<std::string, FileState> regular_files(int folder) {
  std::map<std::string, FileState> files;
  const bool listed = for_each_entry(folder, [&](const std::string& name) {
    const UniqueFd file(::openat(folder, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
    struct stat status {};
    if (!file.valid() || ::fstat(file.get(), &status) != 0 || !S_ISREG(status.st_mode)) return;
    files[name] = {status.st_ino, contents(file.get())};
  });
  if (!listed) raise_errno("cannot list the run's folder");
  return files;
}

// Removes everything `folder` holds, folders and all.
void empty_folder(int folder) {
  for_each_entry(folder, [&](const std::string& child) {
    if (child == "." || child == ".." || ::unlinkat(folder, child.c_str(), 0) == 0) return;
    const UniqueFd inner(::openat(folder, child.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (inner.valid()) empty_folder(inner.get());
    ::unlinkat(folder, child.c_str(), AT_REMOVEDIR);
  });
}

// The run's own folder, private, open for as long as the object lives and
// removed with all it holds at the end.
class RunFolder {
 public:
  // In `base`, the folder for temporary files.
  explicit RunFolder(const std::string& base) : path_(base + "/convolver-run-XXXXXX") {
    if (::mkdtemp(path_.data()) == nullptr) raise_errno("cannot make a folder for the run in " + base);
    fd_ = UniqueFd(::open(path_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    // 0700 whatever the umask, which mkdtemp's mode passes through.
    if (!fd_.valid() || ::fchmod(fd_.get(), S_IRWXU) != 0) {
      const int error = errno;
      fd_.reset();
      ::rmdir(path_.c_str());
      errno = error;
      raise_errno("cannot open " + path_);
    }
  }
  ~RunFolder() {
    empty_folder(fd_.get());
    fd_.reset();
    ::rmdir(path_.c_str());
  }
  RunFolder(const RunFolder&) = delete;
  RunFolder& operator=(const RunFolder&) = delete;

  int fd() const { return fd_.get(); }

  // A new file named `name` in the folder, holding `bytes`.
  void create(const char* name, const std::string& bytes) const {
    const UniqueFd file(::openat(fd_.get(), name, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, run_file_mode));
    if (!file.valid() || ::fchmod(file.get(), run_file_mode) != 0) raise_errno(std::string("cannot make ") + name);
    if (!write_all(file.get(), bytes)) raise_errno(std::string("cannot write ") + name);
  }

 private:
  std::string path_;
  UniqueFd fd_;
};

// A file in memory for one of the run's output streams: like a pipe, no
// terminal, and never full.
UniqueFd output_file(const char* name) {
  UniqueFd file(::memfd_create(name, MFD_CLOEXEC));
  if (!file.valid()) raise_errno(std::string("cannot make the run's ") + name);
  return file;
}

// The run itself, on a machine whose world is `folder` and the three streams.
int run_in(bool floatmix, std::vector<std::string> argv_text, int folder, const StandardStreams& streams) {
  std::vector<char*> argv;
  for (std::string& text : argv_text) argv.push_back(text.data());
  argv.push_back(nullptr);
  // As under LC_ALL=C.UTF-8 with no display: the texts as UTF-8, nothing shown.
  MachineSettings settings = settings_asking_for("none");
  settings.utf8 = true;
  settings.streams = streams;
  settings.folder = FileFolder{.fd = folder, .beneath = true, .new_file_mode = run_file_mode};
  settings.owns_process = false;
  Machine machine(settings);
  const Arguments args(argv.data(), argv_text.size());
  return floatmix ? run_convolver<FloatMix>(machine, args) : run_convolver<FixedMix>(machine, args);
}

}  // namespace

py::dict whole_run(const std::string& program, const py::bytes& kernel, const py::bytes& picture,
                   const std::vector<std::string>& args) {
  const bool floatmix = is_floatmix(program);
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
    const RunFolder folder(temporary_folder);
    folder.create("kernel.txt", kernel_bytes);
    folder.create("picture.pcx", picture_bytes);
    const UniqueFd input(::open("/dev/null", O_RDONLY | O_CLOEXEC));
    if (!input.valid()) raise_errno("cannot open /dev/null for the run's standard input");
    const UniqueFd output = output_file("stdout");
    const UniqueFd errors = output_file("stderr");
    before = regular_files(folder.fd());
    status = run_in(floatmix, argv, folder.fd(), {input.get(), output.get(), errors.get()});
    output_bytes = contents(output.get());
    error_bytes = contents(errors.get());
    after = regular_files(folder.fd());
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
