/*
 * Stands between the program's system calls and the C library, to make chosen calls fail, fall
 * short or be followed by a hook. The linker's --wrap sends each call to its __wrap_ function,
 * which consults one process-wide state and then either sets errno and returns the failure or
 * passes the call on to __real_. Constructing an InjectedFaults fills that state and destroying it
 * disarms it, so two plans cannot be active side by side.
 */
#include "faults/system_call_faults.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <set>

namespace convolver::faults {
namespace {

struct State {
  bool armed = false;
  FaultPlan plan;
  int writes = 0;
  int renames = 0;
  std::set<int> written_fds;  // descriptors the current plan has written to
};

State& state() {
  static State s;
  return s;
}

bool faulted(int fd) { return state().armed && fd > 2; }

bool is_directory(int fd) {
  struct stat status {};
  return ::fstat(fd, &status) == 0 && S_ISDIR(status.st_mode);
}

}  // namespace

InjectedFaults::InjectedFaults(const FaultPlan& plan) {
  // Starts from a fresh state, so counts and descriptors of an earlier plan do not leak into this
  // one.
  state() = State{};
  state().plan = plan;
  state().armed = true;
}
InjectedFaults::~InjectedFaults() { state().armed = false; }
int InjectedFaults::writes() const { return state().writes; }
int InjectedFaults::renames() const { return state().renames; }

}  // namespace convolver::faults

using convolver::faults::faulted;
using convolver::faults::state;

extern "C" {
ssize_t __real_write(int fd, const void* buffer, size_t count);
int __real_fsync(int fd);
int __real_close(int fd);
int __real_renameat(int from_directory, const char* from, int to_directory, const char* to);
int __real_fchmod(int fd, mode_t mode);
int __real_openat(int directory, const char* name, int flags, ...);
ssize_t __real_readlink(const char* path, char* buffer, size_t size);

ssize_t __wrap_write(int fd, const void* buffer, size_t count) {
  if (!faulted(fd)) return __real_write(fd, buffer, count);
  auto& s = state();
  const int call = ++s.writes;
  s.written_fds.insert(fd);
  // Interruption is tested first and uses the same count: with interrupt_every_write 2 and
  // fail_write_at 4, call 4 gets EINTR and the planned failure never comes.
  if (s.plan.interrupt_every_write > 0 && call % s.plan.interrupt_every_write == 0) {
    errno = EINTR;
    return -1;
  }
  if (call == s.plan.fail_write_at) {
    if (s.plan.write_errno == 0) return 0;
    errno = s.plan.write_errno;
    return -1;
  }
  // With a limit of 4, a caller writing 10 bytes needs three calls, of 4, 4 and 2.
  if (s.plan.max_write_bytes > 0 && count > s.plan.max_write_bytes) count = s.plan.max_write_bytes;
  return __real_write(fd, buffer, count);
}

int __wrap_fsync(int fd) {
  if (faulted(fd)) {
    const int error =
        convolver::faults::is_directory(fd) ? state().plan.directory_fsync_errno : state().plan.fsync_errno;
    if (error != 0) {
      errno = error;
      return -1;
    }
  }
  return __real_fsync(fd);
}

int __wrap_close(int fd) {
  // The erase comes last, so it happens only when an error is due; a reused descriptor number then
  // closes normally until it is written to again.
  if (faulted(fd) && state().plan.close_errno != 0 && state().written_fds.erase(fd) > 0) {
    // Linux closes the descriptor even when close reports an error.
    __real_close(fd);
    // Set after the real close, which could overwrite errno.
    errno = state().plan.close_errno;
    return -1;
  }
  return __real_close(fd);
}

int __wrap_renameat(int from_directory, const char* from, int to_directory, const char* to) {
  if (state().armed) {
    // Counted before the failure is decided, so failed renames count too.
    ++state().renames;
    if (state().plan.rename_errno != 0) {
      errno = state().plan.rename_errno;
      return -1;
    }
  }
  return __real_renameat(from_directory, from, to_directory, to);
}

int __wrap_fchmod(int fd, mode_t mode) {
  if (faulted(fd) && state().plan.fchmod_errno != 0) {
    errno = state().plan.fchmod_errno;
    return -1;
  }
  return __real_fchmod(fd, mode);
}

// Only the creation of a file (the temporary file) is faulted.
int __wrap_openat(int directory, const char* name, int flags, ...) {
  mode_t mode = 0;
  // The caller passes a mode only when creating, so it is read only then.
  if ((flags & O_CREAT) != 0) {
    va_list arguments;
    va_start(arguments, flags);
    mode = static_cast<mode_t>(va_arg(arguments, int));
    va_end(arguments);
    if (state().armed && state().plan.create_errno != 0) {
      errno = state().plan.create_errno;
      return -1;
    }
  }
  return __real_openat(directory, name, flags, mode);
}

ssize_t __wrap_readlink(const char* path, char* buffer, size_t size) {
  const ssize_t length = __real_readlink(path, buffer, size);
  // The link is already read, so the caller gets the old target whatever the hook changes.
  if (state().armed && state().plan.after_readlink) state().plan.after_readlink();
  return length;
}
}
