#include "convolve/convolve_rows.hpp"

#if defined(__x86_64__) || defined(__i386__)
// glibc's own reading of the processor, made as it starts. The compiler's
// __builtin_cpu_supports would link a start-up constructor that asks the
// processor again, and CPUID traps to the hypervisor on a virtual machine.
#include <sys/platform/x86.h>
#endif

namespace convolver {

bool runs_here(RowCode code) {
  switch (code) {
    case RowCode::baseline:
      return true;
    case RowCode::avx2_fma:
#if defined(__x86_64__) || defined(__i386__)
      return CPU_FEATURE_ACTIVE(AVX2) && CPU_FEATURE_ACTIVE(FMA);
#else
      return false;
#endif
  }
  return false;
}

RowCode fastest_row_code() {
  // Checked once: the answer cannot change while the process runs.
  static const RowCode fastest = runs_here(RowCode::avx2_fma) ? RowCode::avx2_fma : RowCode::baseline;
  return fastest;
}

}  // namespace convolver
