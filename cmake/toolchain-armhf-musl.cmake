# Cross build for the device against musl, the C library of the platform the
# firmware ships on: 32-bit little-endian ARM, hard float, Debian's cross
# compilers with musl's headers, start files and dynamic linker
# (/lib/ld-musl-armhf.so.1) from musl-dev:armhf, through the compiler
# driver's settings file musl-dev ships (musl-gcc.specs). libgcc is linked
# statically (that file names libgcc.a).
#
# musl has no Linux kernel headers of its own; those of the cross toolchain
# (linux/, asm/, asm-generic/: the kernel's, not the C library's) are seen
# through a folder of links, after musl's own headers, so that no header of
# the other C library can be picked up.
set(CMAKE_SYSTEM_NAME Linux)
set(CMAKE_SYSTEM_PROCESSOR arm)
set(CMAKE_C_COMPILER arm-linux-gnueabihf-gcc)
set(CMAKE_CXX_COMPILER arm-linux-gnueabihf-g++)
set(APFW_MUSL_LIBDIR /usr/lib/arm-linux-musleabihf)
set(APFW_MUSL_SPECS ${APFW_MUSL_LIBDIR}/musl-gcc.specs)
set(APFW_MUSL_LOADER /lib/ld-musl-armhf.so.1)

set(_kernel_headers ${CMAKE_BINARY_DIR}/musl-kernel-headers)
if(NOT EXISTS ${_kernel_headers}/linux)
  file(MAKE_DIRECTORY ${_kernel_headers})
  foreach(_d linux asm asm-generic)
    file(CREATE_LINK /usr/arm-linux-gnueabihf/include/${_d} ${_kernel_headers}/${_d} SYMBOLIC)
  endforeach()
endif()
set(CMAKE_C_FLAGS_INIT "-specs=${APFW_MUSL_SPECS} -idirafter ${_kernel_headers}")
set(CMAKE_CXX_FLAGS_INIT "-specs=${APFW_MUSL_SPECS} -idirafter ${_kernel_headers}")
# (The compile flags are on the link line too: the driver's settings file,
# which may be given only once, also chooses the start files and the
# dynamic linker there.)

# Libraries are looked up among musl's only.
set(CMAKE_FIND_ROOT_PATH ${APFW_MUSL_LIBDIR})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)
# Programs run on the build machine through qemu-arm with musl's loader,
# which Debian's musl:armhf installs there.
set(CMAKE_CROSSCOMPILING_EMULATOR qemu-arm)
