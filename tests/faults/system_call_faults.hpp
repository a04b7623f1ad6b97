#pragma once
// Faults injected into the system calls of the safe file replace. The test
// program is linked with --wrap for write, fsync, close, renameat, fchmod,
// openat (only the creating calls are faulted) and readlink (a step of
// another process's run after it, as a race would put it), so the core's calls reach the
// wrappers in system_call_faults.cpp; the production code is the same code
// that the programs run. With no plan
// armed every call goes straight to the C library. Only descriptors above 2
// are touched, so the test's own output is never faulted.

#include <cstddef>
#include <functional>

namespace convolver::faults {

struct FaultPlan {
  int fail_write_at = 0;            // 1-based call number; 0: never
  int write_errno = 0;              // errno of that failure; 0: the call returns 0 (no progress)
  std::size_t max_write_bytes = 0;  // short writes of at most this many bytes; 0: whole writes
  int interrupt_every_write = 0;    // every n-th write fails with EINTR first; 0: never
  int fsync_errno = 0;              // fsync of a file fails with this errno
  int directory_fsync_errno = 0;    // fsync of a directory fails with this errno
  int close_errno = 0;              // close of a file after a write fails (the descriptor is closed)
  int rename_errno = 0;
  int fchmod_errno = 0;
  int create_errno = 0;                            // openat with O_CREAT
  std::function<void()> after_readlink = nullptr;  // run after each readlink
};

// Arms `plan` for the lifetime of the object and counts the calls it saw.
class InjectedFaults {
 public:
  explicit InjectedFaults(const FaultPlan& plan);
  ~InjectedFaults();
  InjectedFaults(const InjectedFaults&) = delete;
  InjectedFaults& operator=(const InjectedFaults&) = delete;

  int writes() const;  // write calls made, the interrupted ones included
  int renames() const;
};

}  // namespace convolver::faults
