#pragma once
// Asks the kernel to back a block of memory that is about to be written all
// over with pages at once, in one call, rather than one page fault a page:
// on a virtual machine each fault is a trap that costs microseconds. Where
// the kernel cannot (before Linux 5.14), the pages come one fault at a time
// as before.

#include <sys/mman.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>

namespace convolver {

inline void prefault(void* begin, std::size_t size) {
#ifdef MADV_POPULATE_WRITE
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto first = reinterpret_cast<std::uintptr_t>(begin) & ~(page - 1);
  const auto end = reinterpret_cast<std::uintptr_t>(begin) + size;
  ::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
#else
  static_cast<void>(begin);
  static_cast<void>(size);
#endif
}

}  // namespace convolver
