# The device's kernel generation for the tests: a 4.19 kernel for
# qemu-system-arm -M virt, built from the unchanged source archive in
# APFW_PLATFORM_DEPS_DIR with the configuration fragment
# platform/kernel419/qemu-virt.config (see there for every option and why).
# Configured in 32-bit ARM cross builds with tests (APFW_KERNEL419_ENABLE,
# default APFW_TESTS), with the system's arm-linux-gnueabihf- compiler.
#
# The kernel is built once per machine, outside the build folder, in
#   ${APFW_KERNEL419_CACHE_DIR}/linux-4.19.67-<key>
# where <key> hashes the archive's SHA256, the fragment, the build script and
# the compiler's version; a fresh clone on the same machine finds it there.
#
# Results:
#   APFW_KERNEL419          ON when the kernel is built here
#   APFW_KERNEL419_REASON   why not, when it is OFF
#   apfw_kernel419          target that builds it (part of "all"; a no-op
#                           once the cache folder is complete)
#   APFW_KERNEL419_KDIR     the kernel tree, built: make -C it M=... modules
#                           (with the make arguments of kernel.env)
#   APFW_KERNEL419_ZIMAGE   arch/arm/boot/zImage
#   APFW_KERNEL419_DTB      the virt machine's device tree (qemu makes the
#                           same one when booted without -dtb)
#   APFW_KERNEL419_ENV      kernel.env in the cache folder: the above and the
#                           make and qemu arguments, as shell assignments;
#                           ${CMAKE_BINARY_DIR}/kernel419.env names it
set(APFW_KERNEL419 OFF)
set(APFW_KERNEL419_REASON "")

set(APFW_KERNEL419_ARCHIVE ${APFW_PLATFORM_DEPS_DIR}/linux-4.19.67.tar.xz)
set(APFW_KERNEL419_SHA256 ce3905896a9d1a40b01fab00121e45ff2cc2bebceef8c7ca59304962f8ad866f)
set(_k419_config ${CMAKE_CURRENT_LIST_DIR}/kernel419/qemu-virt.config)
set(_k419_script ${CMAKE_CURRENT_LIST_DIR}/kernel419/build.sh)

if(DEFINED ENV{XDG_CACHE_HOME} AND NOT "$ENV{XDG_CACHE_HOME}" STREQUAL "")
  set(_k419_cache_default $ENV{XDG_CACHE_HOME}/apfw)
else()
  set(_k419_cache_default $ENV{HOME}/.cache/apfw)
endif()
set(APFW_KERNEL419_CACHE_DIR ${_k419_cache_default} CACHE PATH
    "Folder outside the build tree where the 4.19 test kernel is built once")
set(APFW_KERNEL419_JOBS 4 CACHE STRING "Parallel jobs of the 4.19 kernel build")
option(APFW_KERNEL419_ENABLE "Build the 4.19 test kernel in 32-bit ARM builds" ${APFW_TESTS})

function(_apfw_kernel419_setup)
  if(NOT CMAKE_CROSSCOMPILING OR NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^arm")
    set(APFW_KERNEL419_REASON "not a 32-bit ARM build" PARENT_SCOPE)
    return()
  endif()
  if(NOT APFW_KERNEL419_ENABLE)
    set(APFW_KERNEL419_REASON "APFW_KERNEL419_ENABLE is OFF" PARENT_SCOPE)
    return()
  endif()
  if(NOT EXISTS ${APFW_KERNEL419_ARCHIVE})
    set(APFW_KERNEL419_REASON "no kernel archive ${APFW_KERNEL419_ARCHIVE}" PARENT_SCOPE)
    return()
  endif()
  file(SHA256 ${APFW_KERNEL419_ARCHIVE} _sum)
  if(NOT _sum STREQUAL APFW_KERNEL419_SHA256)
    message(WARNING "kernel419: ${APFW_KERNEL419_ARCHIVE} has SHA256 ${_sum}, "
                    "expected ${APFW_KERNEL419_SHA256}: not built")
    set(APFW_KERNEL419_REASON "${APFW_KERNEL419_ARCHIVE} has the wrong SHA256" PARENT_SCOPE)
    return()
  endif()
  execute_process(COMMAND arm-linux-gnueabihf-gcc -dumpfullversion
                  OUTPUT_VARIABLE _gcc RESULT_VARIABLE _rc OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT _rc EQUAL 0)
    set(APFW_KERNEL419_REASON "no arm-linux-gnueabihf-gcc" PARENT_SCOPE)
    return()
  endif()
  # The key changes with them, so a change re-runs the configuration.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${_k419_config} ${_k419_script})
  file(SHA256 ${_k419_config} _cfg)
  file(SHA256 ${_k419_script} _scr)
  string(SHA256 _key "${_sum} ${_cfg} ${_scr} gcc-${_gcc}")
  string(SUBSTRING ${_key} 0 16 _key)
  set(_dest ${APFW_KERNEL419_CACHE_DIR}/linux-4.19.67-${_key})

  add_custom_target(apfw_kernel419 ALL
    COMMAND bash ${_k419_script} ${APFW_KERNEL419_ARCHIVE} ${APFW_KERNEL419_SHA256}
            ${_k419_config} ${_dest} ${APFW_KERNEL419_JOBS}
    COMMENT "4.19 test kernel in ${_dest}"
    USES_TERMINAL VERBATIM)

  set(APFW_KERNEL419 ON PARENT_SCOPE)
  set(APFW_KERNEL419_KDIR ${_dest}/linux PARENT_SCOPE)
  set(APFW_KERNEL419_ZIMAGE ${_dest}/linux/arch/arm/boot/zImage PARENT_SCOPE)
  set(APFW_KERNEL419_DTB ${_dest}/virt.dtb PARENT_SCOPE)
  set(APFW_KERNEL419_ENV ${_dest}/kernel.env PARENT_SCOPE)
  file(WRITE ${CMAKE_BINARY_DIR}/kernel419.env
       "# The 4.19 test kernel of this build folder (built by the apfw_kernel419 target).\n"
       ". ${_dest}/kernel.env\n")
  message(STATUS "kernel419: 4.19 test kernel in ${_dest}")
endfunction()
_apfw_kernel419_setup()
if(NOT APFW_KERNEL419 AND NOT APFW_KERNEL419_REASON STREQUAL "not a 32-bit ARM build")
  message(STATUS "kernel419: not built: ${APFW_KERNEL419_REASON}")
endif()
