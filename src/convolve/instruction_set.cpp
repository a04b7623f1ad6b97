#include "convolve/convolve_rows.hpp"

namespace convolver {

bool runs_here(RowCode code) {
  switch (code) {
    case RowCode::baseline:
      return true;
    case RowCode::avx2_fma:
#if defined(__x86_64__) || defined(__i386__)
      return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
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
