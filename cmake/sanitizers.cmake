# Whole-build instrumentation, chosen at configure time:
#   CONVOLVER_SANITIZE  everything with AddressSanitizer (with LeakSanitizer)
#                       and UndefinedBehaviorSanitizer; any report fails the run.
#   CONVOLVER_FUZZ      the same plus libFuzzer's coverage (clang only); the
#                       fuzz targets in tests/fuzz link libFuzzer's main.
option(CONVOLVER_SANITIZE "Build with ASan, LSan and UBSan" OFF)
option(CONVOLVER_FUZZ "Build the libFuzzer targets (needs clang)" OFF)

set(CONVOLVER_SANITIZER_FLAGS
    -fsanitize=address,undefined,float-cast-overflow -fno-sanitize-recover=all -fno-omit-frame-pointer)

if(CONVOLVER_SANITIZE OR CONVOLVER_FUZZ)
  add_compile_options(${CONVOLVER_SANITIZER_FLAGS})
  add_link_options(${CONVOLVER_SANITIZER_FLAGS})
endif()
if(CONVOLVER_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
    message(FATAL_ERROR "CONVOLVER_FUZZ needs clang: -DCMAKE_CXX_COMPILER=clang++-14")
  endif()
  add_compile_options(-fsanitize=fuzzer-no-link)
  # UBSan's checks go in before inlining and make every small accessor (a
  # cursor's next byte, a pixel's offset) look too costly to inline, so the
  # fuzzed loops would call them once a byte or a tap: a higher threshold
  # runs the harnesses several times faster, with the same checks.
  add_compile_options("SHELL:-mllvm -inline-threshold=1500")
endif()
