#pragma once
// A large object that starts all 0, in pages of its own straight from the
// kernel, which are zero already: nothing clears them, and each is first
// touched (or backed at once with prefault) when it is written. The C
// library's heap would clear a block it hands out again, touching every page
// one fault at a time. For plain data only: the object is the block's zero
// bytes, never constructed or destroyed.

#include <sys/mman.h>

#include <new>
#include <type_traits>

namespace convolver {

template <class T>
class ZeroedBlock {
  static_assert(std::is_trivially_destructible_v<T> && std::is_trivially_copyable_v<T>,
                "only plain data is all 0 bytes");

 public:
  // Throws std::bad_alloc when the memory cannot be had.
  ZeroedBlock() {
    void* block = ::mmap(nullptr, sizeof(T), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (block == MAP_FAILED) throw std::bad_alloc();
    object_ = std::launder(static_cast<T*>(block));
  }
  ~ZeroedBlock() { ::munmap(object_, sizeof(T)); }
  ZeroedBlock(const ZeroedBlock&) = delete;
  ZeroedBlock& operator=(const ZeroedBlock&) = delete;

  T& operator*() const { return *object_; }

 private:
  T* object_;
};

}  // namespace convolver
