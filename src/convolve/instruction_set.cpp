#include "convolve/convolve_rows.hpp"
#include "sys/processor.hpp"

namespace convolver {

bool runs_here(InstructionSet code) {
  switch (code) {
    case InstructionSet::baseline:
      return true;
    case InstructionSet::avx2_fma:
      return processor_has(VectorExtension::avx2_fma);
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
