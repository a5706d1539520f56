# The kernel's own checksum over a buffer, csum_partial of the 4.19 tree's
# x86-64 C source, for the hook benchmark's kcsum<bytes> cases: the cost the
# kernel pays for the bytes that a redirect's rows are set beside. The file
# and its header are taken from the unchanged archive at build time into
# the build folder (never into the tree) and compiled for user space with
# bench/kcsum_shim.h. Only builds with APFW_BENCH_KCSUM (the benchmark
# preset) pay for it.
#
# Results:
#   vemo_cp_kcsum        static library with csum_partial and
#                        ip_compute_csum, when it can be built
#   VEMO_CP_KCSUM_WHY    why not, when it cannot (empty otherwise)
set(VEMO_CP_KCSUM_WHY "")
set(_kc_top linux-4.19.67)
set(_kc_c ${_kc_top}/arch/x86/lib/csum-partial_64.c)
set(_kc_h ${_kc_top}/arch/x86/include/asm/checksum_64.h)
set(_kc_dir ${CMAKE_CURRENT_BINARY_DIR}/kcsum)

if(NOT APFW_BENCH_KCSUM)
  set(VEMO_CP_KCSUM_WHY "built without APFW_BENCH_KCSUM")
elseif(NOT CMAKE_SYSTEM_PROCESSOR MATCHES "^(x86_64|AMD64)$")
  set(VEMO_CP_KCSUM_WHY "the kernel's C checksum is the x86-64 one; this build is for ${CMAKE_SYSTEM_PROCESSOR}")
elseif(NOT EXISTS ${APFW_KERNEL419_ARCHIVE})
  set(VEMO_CP_KCSUM_WHY "no kernel archive ${APFW_KERNEL419_ARCHIVE}")
else()
  file(SHA256 ${APFW_KERNEL419_ARCHIVE} _kc_sum)
  if(NOT _kc_sum STREQUAL APFW_KERNEL419_SHA256)
    set(VEMO_CP_KCSUM_WHY "${APFW_KERNEL419_ARCHIVE} has the wrong SHA256")
  endif()
endif()

if(VEMO_CP_KCSUM_WHY STREQUAL "")
  # The source's own #include lines: the shim defines what they would.
  foreach(_kc_stub linux/compiler.h linux/export.h linux/uaccess.h asm/byteorder.h)
    file(WRITE ${_kc_dir}/stand-in/${_kc_stub} "/* empty: see kcsum_shim.h */\n")
  endforeach()
  file(WRITE ${_kc_dir}/stand-in/asm/checksum.h "#include <asm/checksum_64.h>\n")
  add_custom_command(
    OUTPUT ${_kc_dir}/${_kc_c} ${_kc_dir}/${_kc_h}
    COMMAND ${CMAKE_COMMAND} -E tar xf ${APFW_KERNEL419_ARCHIVE} ${_kc_c} ${_kc_h}
    COMMAND ${CMAKE_COMMAND} -E touch ${_kc_dir}/${_kc_c} ${_kc_dir}/${_kc_h}
    WORKING_DIRECTORY ${_kc_dir}
    DEPENDS ${APFW_KERNEL419_ARCHIVE}
    COMMENT "Taking the kernel's x86-64 checksum source from ${_kc_top}.tar.xz")
  add_library(vemo_cp_kcsum STATIC ${_kc_dir}/${_kc_c})
  target_include_directories(vemo_cp_kcsum PRIVATE ${_kc_dir}/stand-in ${_kc_dir}/${_kc_top}/arch/x86/include)
  # The kernel builds it with -fno-strict-aliasing (it reads the bytes as
  # wider words).
  target_compile_options(vemo_cp_kcsum PRIVATE
    -include ${CMAKE_CURRENT_SOURCE_DIR}/bench/kcsum_shim.h -fno-strict-aliasing)
endif()
