#pragma once
// A large object that starts all 0, in memory the C library hands out
// zeroed: memory fresh from the kernel is zero already, so the C library
// clears only what it hands out again, and a run's first objects cost no
// clearing; their pages are first touched (or backed at once with prefault)
// when they are written. For plain data only: the object is the block's zero
// bytes, never constructed or destroyed.

#include <cstdlib>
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
    void* block = std::calloc(1, sizeof(T));
    if (block == nullptr) throw std::bad_alloc();
    object_ = std::launder(static_cast<T*>(block));
  }
  ~ZeroedBlock() { std::free(object_); }
  ZeroedBlock(const ZeroedBlock&) = delete;
  ZeroedBlock& operator=(const ZeroedBlock&) = delete;

  T& operator*() const { return *object_; }

 private:
  T* object_;
};

}  // namespace convolver
