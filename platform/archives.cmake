# Platform libraries the device has but Debian does not package: libubox
# (the event loop airprobed links) and the uci tool with its library. They
# are compiled from the unchanged source archives in APFW_PLATFORM_DEPS_DIR
# (../shared/deps beside the checkout) for the target of this build folder,
# once, into ${CMAKE_BINARY_DIR}/_platform (lib/, include/, bin/uci). Nothing
# of them is copied into the tree; they are installed as the component
# "platform" (lib/libubox.so*, lib/libuci.so*, bin/uci), which a device
# build, whose image has them already, leaves out.
#
# Results:
#   APFW_PLATFORM_DEPS     ON when the archives are built here
#   apfw::libubox          imported shared libubox (include dir libubox/*.h)
#   apfw_platform_deps     target that builds both
#   APFW_UCI_TOOL          path of the built uci tool
#   APFW_PLATFORM_LIBDIR   directory of libubox.so and libuci.so
# Without the archives (or without json-c for the target) APFW_PLATFORM_DEPS
# is OFF and the tree falls back to its own loop and uci stand-in.
include(ExternalProject)

set(APFW_PLATFORM_DEPS_DIR ${PROJECT_SOURCE_DIR}/../shared/deps CACHE PATH
    "Directory holding the libubox and uci source archives")
set(APFW_LIBUBOX_ARCHIVE_NAME libubox-1aa36ee.tar.gz)
set(APFW_UCI_ARCHIVE_NAME uci-66127cd.tar.gz)
set(APFW_LIBUBOX_ARCHIVE ${APFW_PLATFORM_DEPS_DIR}/${APFW_LIBUBOX_ARCHIVE_NAME})
set(APFW_LIBUBOX_SHA256 4fb76b0f35fc51c1dcf4317e11e208dd9ea6685e16868d7236f0a14846a8bf2e)
set(APFW_UCI_ARCHIVE ${APFW_PLATFORM_DEPS_DIR}/${APFW_UCI_ARCHIVE_NAME})
set(APFW_UCI_SHA256 3946c4ced4a0df2f2bc31c4979ab376ffc1c867f8598bf1b026456f65f2ec86a)

set(APFW_PLATFORM_DEPS OFF)
set(APFW_PLATFORM_DEPS_WHY "")
if(NOT EXISTS ${APFW_LIBUBOX_ARCHIVE} OR NOT EXISTS ${APFW_UCI_ARCHIVE})
  set(APFW_PLATFORM_DEPS_WHY "no platform archives in ${APFW_PLATFORM_DEPS_DIR}")
  message(STATUS "platform deps: ${APFW_PLATFORM_DEPS_WHY}")
  return()
endif()

# libubox finds json-c with pkg-config; for a cross build it must see the
# target's .pc files only.
if(CMAKE_CROSSCOMPILING)
  set(_pc_libdir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig)
  if(NOT CMAKE_LIBRARY_ARCHITECTURE)
    set(_pc_libdir /usr/lib/arm-linux-gnueabihf/pkgconfig)
  endif()
else()
  set(_pc_libdir /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/pkgconfig)
endif()
if(NOT EXISTS ${_pc_libdir}/json-c.pc)
  set(APFW_PLATFORM_DEPS_WHY "json-c for the target missing: ${_pc_libdir}/json-c.pc")
  message(STATUS "platform deps: ${APFW_PLATFORM_DEPS_WHY}, archives not built")
  return()
endif()

set(_p ${CMAKE_BINARY_DIR}/_platform)
file(MAKE_DIRECTORY ${_p}/include ${_p}/lib ${_p}/bin)

# Same compilers (and cross toolchain) as this build; no sanitizers, no
# flags of ours: they are the platform's code, built as the platform does.
# Their run path is relative ($ORIGIN/../lib), so uci and libuci find
# libubox both in ${_p} and where they are installed; it goes in through an
# initial cache file, out of reach of shell and build-tool quoting.
set(_rpath_cache ${CMAKE_BINARY_DIR}/_platform_build/rpath-origin.cmake)
file(WRITE ${_rpath_cache} "set(CMAKE_INSTALL_RPATH \"\$ORIGIN/../lib\" CACHE STRING \"\" FORCE)\n")
set(_common_args
  -G ${CMAKE_GENERATOR}
  -C ${_rpath_cache}
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
  -DCMAKE_INSTALL_PREFIX=${_p}
  -DCMAKE_INSTALL_LIBDIR=lib
  -DBUILD_LUA=OFF)
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND _common_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
endif()

ExternalProject_Add(apfw_libubox_build
  URL ${APFW_LIBUBOX_ARCHIVE}
  URL_HASH SHA256=${APFW_LIBUBOX_SHA256}
  PREFIX ${CMAKE_BINARY_DIR}/_platform_build/libubox
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -E env PKG_CONFIG_LIBDIR=${_pc_libdir}
                    ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> ${_common_args}
                    -DBUILD_EXAMPLES=OFF
  BUILD_BYPRODUCTS ${_p}/lib/libubox.so
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
  INSTALL_COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR>
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

# uci writes its generated header into its source directory, which is this
# build folder's own extraction.
ExternalProject_Add(apfw_uci_build
  URL ${APFW_UCI_ARCHIVE}
  URL_HASH SHA256=${APFW_UCI_SHA256}
  PREFIX ${CMAKE_BINARY_DIR}/_platform_build/uci
  DEPENDS apfw_libubox_build
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> ${_common_args}
                    -Dubox_include_dir=${_p}/include -Dubox=${_p}/lib/libubox.so
  BUILD_BYPRODUCTS ${_p}/bin/uci ${_p}/lib/libuci.so
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
  INSTALL_COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR>
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

add_custom_target(apfw_platform_deps DEPENDS apfw_libubox_build apfw_uci_build)

add_library(apfw_libubox SHARED IMPORTED GLOBAL)
set_target_properties(apfw_libubox PROPERTIES
  IMPORTED_LOCATION ${_p}/lib/libubox.so
  INTERFACE_INCLUDE_DIRECTORIES ${_p}/include)
add_dependencies(apfw_libubox apfw_libubox_build)
add_library(apfw::libubox ALIAS apfw_libubox)

# Installed with the products (component "platform"): the libraries in lib/
# (where the programs' run path $ORIGIN/../lib looks) and the uci tool.
install(FILES ${_p}/lib/libubox.so ${_p}/lib/libuci.so DESTINATION lib COMPONENT platform)
install(PROGRAMS ${_p}/bin/uci DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT platform)
set_property(GLOBAL APPEND PROPERTY APFW_EXPECTED_INSTALL lib/libubox.so lib/libuci.so bin/uci)

set(APFW_PLATFORM_DEPS ON)
set(APFW_UCI_TOOL ${_p}/bin/uci)
set(APFW_PLATFORM_LIBDIR ${_p}/lib)
message(STATUS "platform deps: libubox and uci built from ${APFW_PLATFORM_DEPS_DIR} into ${_p}")
