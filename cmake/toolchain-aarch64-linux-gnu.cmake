# Cross build for 64-bit ARM Linux with Debian's aarch64-linux-gnu toolchain
# and the arm64 (multiarch) development packages of the dependencies.
# Target programs run under qemu-user, so ctest and test discovery work
# without binfmt registration.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VANTREL_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VANTREL_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VANTREL_CROSS_TRIPLE}-g++)

# Multiarch: arm64 libraries live in /usr/lib/aarch64-linux-gnu, headers are
# shared in /usr/include. Look for libraries and packages only in the target
# tree, for programs only on the host.
set(CMAKE_LIBRARY_ARCHITECTURE ${VANTREL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${VANTREL_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VANTREL_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

# The cross loader in /usr/aarch64-linux-gnu must load the C library beside
# it: the host's loader cache also lists the multiarch arm64 libc (pulled in
# by the arm64 -dev packages), and that mismatched pair hangs in the first
# pthread_create. The library path keeps loader and libc together.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-aarch64 -L /usr/${VANTREL_CROSS_TRIPLE}
  -E LD_LIBRARY_PATH=/usr/${VANTREL_CROSS_TRIPLE}/lib)

# No JVM runs under this setup: the JNI bridge compiles against the host
# JDK's headers and the tests that need a JVM are left out.
set(VANTREL_WITH_JVM OFF CACHE BOOL "Build and run the tests that need a JVM")
