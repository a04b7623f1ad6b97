// FLOATMIX with an allocator that fails every allocation from the Nth on
// (N from CONVOLVER_FAIL_ALLOCATION_AT; unset or 0: none fails), the way a
// process that has run out of memory sees it. The run is the programs' own.

#include <cstdlib>
#include <new>

#include "app/environment.hpp"
#include "run/run.hpp"

namespace {

long allocations = 0;

bool allocation_fails() {
  static const long fail_at = [] {
    const char* text = std::getenv("CONVOLVER_FAIL_ALLOCATION_AT");
    return text == nullptr ? 0L : std::strtol(text, nullptr, 10);
  }();
  return fail_at > 0 && ++allocations >= fail_at;
}

void* allocate(std::size_t size) noexcept { return allocation_fails() ? nullptr : std::malloc(size == 0 ? 1 : size); }

}  // namespace

void* operator new(std::size_t size) {
  if (void* block = allocate(size)) return block;
  throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return allocate(size); }
void operator delete(void* block) noexcept { std::free(block); }
void operator delete[](void* block) noexcept { std::free(block); }
void operator delete(void* block, std::size_t) noexcept { std::free(block); }
void operator delete[](void* block, std::size_t) noexcept { std::free(block); }

int main(int argc, char** argv) {
  convolver::Machine machine(convolver::settings_from_environment());
  return convolver::run_convolver<convolver::FloatMix>(machine,
                                                       convolver::Arguments(argv, static_cast<std::size_t>(argc)));
}
