# Checks of the module source as the kernel builds it.

# The module against the 4.19 kernel of the 32-bit ARM build
# (platform/kernel419.cmake), warning-free.
if(APFW_KERNEL419)
  add_test(NAME vemo_cp_kbuild_419
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/kbuild_check.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/.. ${APFW_KERNEL419_KDIR} ${CMAKE_CURRENT_BINARY_DIR}/kbuild-419
            ARCH=arm CROSS_COMPILE=arm-linux-gnueabihf-
            "CC=arm-linux-gnueabihf-gcc -mfloat-abi=soft" HOSTCFLAGS=-fcommon)
  set_tests_properties(vemo_cp_kbuild_419 PROPERTIES LABELS build TIMEOUT 300)
endif()

# The rest in the host build only: the other presets would repeat them.
if(APFW_SANITIZE OR CMAKE_CROSSCOMPILING)
  return()
endif()

# Kernel style: the kernel's checkpatch.pl, fetched once from Debian's
# kernel source package into the build tree (skipped when it cannot be had).
find_program(VEMO_CP_PERL perl)
if(VEMO_CP_PERL)
  add_test(NAME vemo_cp_checkpatch
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/checkpatch.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/../src ${CMAKE_CURRENT_BINARY_DIR}/checkpatch)
  set_tests_properties(vemo_cp_checkpatch PROPERTIES LABELS build TIMEOUT 300
    SKIP_RETURN_CODE 77)
endif()

# The module itself, built warning-free against the host's kernel headers
# when they are installed (a copy of the source, so no build output lands
# in the tree).
file(GLOB VEMO_CP_KHEADERS LIST_DIRECTORIES true /usr/src/linux-headers-*-amd64)
if(VEMO_CP_KHEADERS)
  list(GET VEMO_CP_KHEADERS 0 VEMO_CP_KDIR)
  add_test(NAME vemo_cp_kbuild
    COMMAND sh ${CMAKE_CURRENT_SOURCE_DIR}/kbuild_check.sh
            ${CMAKE_CURRENT_SOURCE_DIR}/.. ${VEMO_CP_KDIR} ${CMAKE_CURRENT_BINARY_DIR}/kbuild)
  set_tests_properties(vemo_cp_kbuild PROPERTIES LABELS build TIMEOUT 300)
endif()
