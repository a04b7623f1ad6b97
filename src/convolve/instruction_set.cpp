#include "convolve/convolve_rows.hpp"

namespace convolver {

bool runs_here(InstructionSet code) {
  switch (code) {
    case InstructionSet::baseline:
      return true;
    case InstructionSet::avx2_fma:
#if defined(__x86_64__) || defined(__i386__)
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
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
