# Cross build for AArch64 Linux with Debian's cross compiler and multiarch (arm64) libraries.
# Tests run under qemu-aarch64. The arm64 libraries (libasound2:arm64 and what it pulls in,
# libc6:arm64 among them) put the target's loader at /lib/ld-linux-aarch64.so.1 of the host, so
# qemu needs no -L prefix; pointing it at the cross toolchain's own copy of glibc in
# /usr/aarch64-linux-gnu instead mixes two glibc copies, and a forked child then hangs.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR aarch64)

set(VC7E_CROSS_TRIPLE aarch64-linux-gnu)
set(CMAKE_C_COMPILER ${VC7E_CROSS_TRIPLE}-gcc)
set(CMAKE_CXX_COMPILER ${VC7E_CROSS_TRIPLE}-g++)

# Debian's multiarch: target libraries live in /usr/lib/aarch64-linux-gnu of the host root.
set(CMAKE_LIBRARY_ARCHITECTURE ${VC7E_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH /usr/${VC7E_CROSS_TRIPLE})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE BOTH)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE BOTH)

# pkg-config answers for the target's .pc files only.
set(ENV{PKG_CONFIG_LIBDIR} /usr/lib/${VC7E_CROSS_TRIPLE}/pkgconfig:/usr/share/pkgconfig)
set(ENV{PKG_CONFIG_PATH} "")

find_program(VC7E_QEMU qemu-aarch64 qemu-aarch64-static)
if(VC7E_QEMU)
  set(CMAKE_CROSSCOMPILING_EMULATOR ${VC7E_QEMU})
endif()

# The host's GoogleTest package is built for the host; the test tree builds its own from
# Debian's sources for the target.
set(VC7E_GTEST_FROM_SOURCE /usr/src/googletest CACHE PATH "GoogleTest sources to build")
