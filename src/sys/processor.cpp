#include "sys/processor.hpp"

#if defined(__x86_64__) || defined(__i386__)
// glibc's own reading of the processor, made as it starts. The compiler's
// __builtin_cpu_supports would link a start-up constructor that asks the
// processor again, and CPUID traps to the hypervisor on a virtual machine.
// The header spells C's _Bool, which clang's C++ does not take (gcc's does).
#define _Bool bool
#include <sys/platform/x86.h>
#undef _Bool
#endif

namespace convolver {

bool processor_has([[maybe_unused]] VectorExtension extension) {
#if defined(__x86_64__) || defined(__i386__)
  switch (extension) {
    case VectorExtension::ssse3_popcnt:
      return CPU_FEATURE_ACTIVE(SSSE3) && CPU_FEATURE_ACTIVE(POPCNT);
    case VectorExtension::avx2_fma:
      return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(FMA);
  }
#endif
  return false;
}

}  // namespace convolver
