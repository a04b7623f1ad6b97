// FLOATMIX with an allocator that fails every allocation from the Nth on
// (N from CONVOLVER_FAIL_ALLOCATION_AT; unset or 0: none fails), the way a
// process that has run out of memory sees it; or exactly one allocation, the
// first of S bytes (S from CONVOLVER_FAIL_ALLOCATION_OF_SIZE), so that one
// block's failure is seen on its own. The run is the programs' own.

#include <cstdlib>
#include <new>

#include "app/environment.hpp"
#include "run/run.hpp"

namespace {

long allocations = 0;
bool size_failed = false;

long setting(const char* name) {
  const char* text = std::getenv(name);
  return text == nullptr ? 0L : std::strtol(text, nullptr, 10);
}

bool allocation_fails(std::size_t size) {
  static const long fail_at = setting("CONVOLVER_FAIL_ALLOCATION_AT");
  static const long fail_size = setting("CONVOLVER_FAIL_ALLOCATION_OF_SIZE");
  if (fail_size > 0 && !size_failed && size == static_cast<std::size_t>(fail_size)) {
    size_failed = true;
    return true;
  }
  return fail_at > 0 && ++allocations >= fail_at;
}

void* allocate(std::size_t size) noexcept {
  return allocation_fails(size) ? nullptr : std::malloc(size == 0 ? 1 : size);
}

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
