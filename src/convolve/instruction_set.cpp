#include "convolve/convolve_rows.hpp"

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

bool runs_here(InstructionSet code) {
  switch (code) {
    case InstructionSet::baseline:
      return true;
    case InstructionSet::avx2_fma:
#if defined(__x86_64__) || defined(__i386__)
      return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(FMA);
#else
      return false;
#endif
  }
  return false;
}

InstructionSet fastest_instruction_set() {
  // Checked once: the answer cannot change while the process runs.
  static const InstructionSet fastest =
      runs_here(InstructionSet::avx2_fma) ? InstructionSet::avx2_fma : InstructionSet::baseline;
  return fastest;
}

}  // namespace convolver
