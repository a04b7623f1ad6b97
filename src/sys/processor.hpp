#pragma once
// The vector extensions beyond the build's baseline that the processor has
// and the system lets programs use, as glibc read them when the process
// started: its tunables can take one away (glibc.cpu.hwcaps=-AVX2), and the
// choice follows. None off x86.

namespace convolver {

enum class VectorExtension {
  ssse3_popcnt,  // SSSE3's byte shuffles and POPCNT
  avx2_fma,      // AVX2 with the fused multiply-add
};

bool processor_has(VectorExtension extension);

}  // namespace convolver
