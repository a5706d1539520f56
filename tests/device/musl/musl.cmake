# airprobed built against musl, the C library of the platform the firmware
# ships on, for the device test to run beside the build against Debian's C
# library (included from tests/device/CMakeLists.txt, armhf preset).
#
# Into ${APFW_MUSL_DIR}:
#   airprobed              this tree's airprobed, configured once more with
#                          cmake/toolchain-armhf-musl.cmake and the device
#                          release flags (MinSizeRel, link-time optimisation,
#                          unused sections dropped), against libubox built
#                          from the platform archive for musl
#   lib/libubox.so         that libubox
#   lib/libiw.so.30        Debian's wireless-tools object (libiw-dev:armhf's
#                          libiw.a, one relocatable object) linked as a shared
#                          library against musl, as the platform ships libiw
#   lib/libsimap_preload.so  the simulated driver (test), against musl
#   lib/libfaketime.so.1   faketime_standin.c (test), against musl
# Needs musl-dev:armhf (scripts/deps.sh); without it APFW_MUSL is OFF and the
# device test runs the one C library.
set(APFW_MUSL OFF)
set(_musl_specs /usr/lib/arm-linux-musleabihf/musl-gcc.specs)
if(NOT EXISTS ${_musl_specs} OR NOT EXISTS /lib/ld-musl-armhf.so.1)
  message(STATUS "device test: no musl-dev:armhf, airprobed is run against one C library")
  return()
endif()
set(APFW_MUSL_DIR ${CMAKE_CURRENT_BINARY_DIR}/musl)
set(_m ${APFW_MUSL_DIR})
file(MAKE_DIRECTORY ${_m}/lib ${_m}/include)
# Headers musl's include path lacks, each seen alone through a link (their
# folders also hold the other C library's headers): wireless-tools',
# nlohmann-json's, and the kernel's for the simulated driver.
foreach(_h /usr/include/iwlib.h /usr/include/wireless.h /usr/include/nlohmann
        /usr/arm-linux-gnueabihf/include/linux /usr/arm-linux-gnueabihf/include/asm
        /usr/arm-linux-gnueabihf/include/asm-generic)
  get_filename_component(_n ${_h} NAME)
  if(NOT EXISTS ${_m}/include/${_n})
    file(CREATE_LINK ${_h} ${_m}/include/${_n} SYMBOLIC)
  endif()
endforeach()
set(_cc ${CMAKE_C_COMPILER} -specs=${_musl_specs})
set(_cxx ${CMAKE_CXX_COMPILER} -specs=${_musl_specs})

find_library(_libiw_a NAMES libiw.a PATHS /usr/lib/arm-linux-gnueabihf NO_DEFAULT_PATH)
if(NOT _libiw_a)
  message(STATUS "device test: no libiw.a (libiw-dev:armhf), airprobed is run against one C library")
  return()
endif()
add_custom_command(OUTPUT ${_m}/lib/libiw.so.30
  COMMAND ${_cc} -shared -Wl,-soname,libiw.so.30 -Wl,--whole-archive ${_libiw_a}
          -Wl,--no-whole-archive -Wl,-z,defs -o ${_m}/lib/libiw.so.30
  DEPENDS ${_libiw_a} COMMENT "libiw.so.30 against musl")
add_custom_target(device_musl_libiw DEPENDS ${_m}/lib/libiw.so.30)

ExternalProject_Add(device_musl_airprobed
  SOURCE_DIR ${PROJECT_SOURCE_DIR}
  BINARY_DIR ${_m}/build
  STAMP_DIR ${_m}/stamp
  TMP_DIR ${_m}/tmp
  CMAKE_ARGS -G ${CMAKE_GENERATOR}
             -DCMAKE_TOOLCHAIN_FILE=${PROJECT_SOURCE_DIR}/cmake/toolchain-armhf-musl.cmake
             -DCMAKE_BUILD_TYPE=MinSizeRel
             -DCMAKE_INTERPROCEDURAL_OPTIMIZATION=ON
             -DAPFW_GC_SECTIONS=ON
             -DAPFW_TESTS=OFF
             -DAPFW_COMPONENTS=airprobed
             -DAPFW_PLATFORM_DEPS_DIR=${APFW_PLATFORM_DEPS_DIR}
             -DAPFW_IWLIB_INCLUDE_DIR=${_m}/include
             -DAPFW_IW_LIBRARY=${_m}/lib/libiw.so.30
             # The run path it has when installed ($ORIGIN/../lib).
             -DCMAKE_BUILD_WITH_INSTALL_RPATH=ON
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target airprobed
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/airprobed/airprobed ${_m}/airprobed
          COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/_platform/lib/libubox.so ${_m}/lib/libubox.so
  BUILD_ALWAYS ON
  BUILD_BYPRODUCTS ${_m}/airprobed ${_m}/lib/libubox.so
  DEPENDS device_musl_libiw
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

# The simulated driver: simap_preload's own sources and include folders,
# with its flags, against musl; its C++ runtime linked in as it is for the
# other C library.
get_target_property(_src simap_preload SOURCES)
get_target_property(_src_dir simap_preload SOURCE_DIR)
set(_preload_src "")
foreach(_s ${_src})
  if(NOT IS_ABSOLUTE ${_s})
    set(_s ${_src_dir}/${_s})
  endif()
  list(APPEND _preload_src ${_s})
endforeach()
# (Its own folders only: the build's toolchain adds the other C library's.)
get_target_property(_inc simap_preload INCLUDE_DIRECTORIES)
list(FILTER _inc INCLUDE REGEX "^${PROJECT_SOURCE_DIR}/")
list(TRANSFORM _inc PREPEND -I)
# The C++ library's headers, which musl-gcc.specs' -nostdinc takes away.
string(REGEX MATCH "^[0-9]+" _cxx_major ${CMAKE_CXX_COMPILER_VERSION})
set(_cxxinc /usr/arm-linux-gnueabihf/include/c++/${_cxx_major})
set(_here ${CMAKE_CURRENT_SOURCE_DIR}/musl)
add_custom_command(OUTPUT ${_m}/lib/libsimap_preload.so
  COMMAND ${_cxx} -std=c++20 -O2 -fPIC -shared -fvisibility=hidden -fvisibility-inlines-hidden
          -U_FORTIFY_SOURCE -include ${_here}/cxx_compat.h
          -isystem ${_cxxinc} -isystem ${_cxxinc}/arm-linux-gnueabihf -isystem ${_cxxinc}/backward
          -idirafter ${_m}/include ${_inc} ${_preload_src} ${_here}/cxx_compat.cc
          -static-libstdc++ -static-libgcc -Wl,--exclude-libs,ALL -Wl,-z,defs
          -o ${_m}/lib/libsimap_preload.so
  DEPENDS ${_preload_src} ${_here}/cxx_compat.h ${_here}/cxx_compat.cc
  COMMAND_EXPAND_LISTS
  COMMENT "libsimap_preload.so against musl")
add_custom_command(OUTPUT ${_m}/lib/libfaketime.so.1
  COMMAND ${_cc} -std=c11 -O2 -fPIC -shared -Wall -Wextra -Werror -Wl,-z,defs
          ${_here}/faketime_standin.c -o ${_m}/lib/libfaketime.so.1
  DEPENDS ${_here}/faketime_standin.c
  COMMENT "libfaketime.so.1 stand-in against musl")
add_custom_target(device_musl ALL DEPENDS device_musl_airprobed ${_m}/lib/libsimap_preload.so
  ${_m}/lib/libfaketime.so.1)
set(APFW_MUSL ON)
