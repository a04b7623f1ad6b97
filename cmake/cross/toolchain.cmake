# Cross builds with Debian's cross compilers (g++-TRIPLE), run under qemu-user.
#   cmake -DCMAKE_TOOLCHAIN_FILE=cmake/cross/toolchain.cmake
#         -DCONVOLVER_CROSS_TRIPLE=aarch64-linux-gnu -DCONVOLVER_CROSS_QEMU=aarch64
#         [-DCONVOLVER_CROSS_CPU=cortex-a53] [-DCONVOLVER_CROSS_PREFIX=where GoogleTest is installed]
# The programs, the build-time sample maker and the tests run through
# qemu-QEMU with the target's libraries from /usr/TRIPLE.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_TRY_COMPILE_PLATFORM_VARIABLES CONVOLVER_CROSS_TRIPLE CONVOLVER_CROSS_QEMU CONVOLVER_CROSS_CPU
                                         CONVOLVER_CROSS_PREFIX)
if(NOT CONVOLVER_CROSS_TRIPLE OR NOT CONVOLVER_CROSS_QEMU)
  message(FATAL_ERROR "cross build: set CONVOLVER_CROSS_TRIPLE and CONVOLVER_CROSS_QEMU")
endif()
string(REGEX REPLACE "-.*" "" CMAKE_SYSTEM_PROCESSOR "${CONVOLVER_CROSS_TRIPLE}")
set(CMAKE_C_COMPILER ${CONVOLVER_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${CONVOLVER_CROSS_TRIPLE}-g++)

set(CMAKE_FIND_ROOT_PATH /usr/${CONVOLVER_CROSS_TRIPLE} ${CONVOLVER_CROSS_PREFIX})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# The loader from /usr/TRIPLE would otherwise take its libraries from the
# host's /etc/ld.so.cache, which on amd64 names the i386 multilib copies in
# /lib32 (another glibc release than that loader: pthread_create spins there).
# LD_LIBRARY_PATH=/lib, under -L, is /usr/TRIPLE/lib, searched before the cache.
set(CONVOLVER_CROSS_RUNNER qemu-${CONVOLVER_CROSS_QEMU} -L /usr/${CONVOLVER_CROSS_TRIPLE} -E LD_LIBRARY_PATH=/lib)
set(CMAKE_CROSSCOMPILING_EMULATOR ${CONVOLVER_CROSS_RUNNER})
if(CONVOLVER_CROSS_CPU)
  list(APPEND CMAKE_CROSSCOMPILING_EMULATOR -cpu ${CONVOLVER_CROSS_CPU})
endif()
