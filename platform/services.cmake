# The device's service manager: ubusd (with the ubus tool and libubus),
# libudebug and procd, compiled from the unchanged source archives in
# APFW_PLATFORM_DEPS_DIR for the target of this build folder, after libubox
# (platform/archives.cmake), into the same ${CMAKE_BINARY_DIR}/_platform prefix
# (sbin/ubusd, sbin/procd, bin/ubus, lib/libubus.so, lib/libudebug.so,
# lib/libsetlbf.so).
# They run the packages' init scripts unchanged: on the device image of the
# armhf build, and for the init-script tests on the host.
#
# The targets are left out of "all"; whoever needs them depends on
# apfw_services.
#
# Results:
#   APFW_SERVICES      ON when the archives are there and libubox is built
#   apfw_services      target that builds all three
#   APFW_UBUSD APFW_UBUS_TOOL APFW_PROCD   paths of the built programs
if(NOT APFW_PLATFORM_DEPS)
  set(APFW_SERVICES OFF)
  message(STATUS "services: libubox is not built here, no ubusd/procd")
  return()
endif()

set(APFW_UBUS_ARCHIVE ${APFW_PLATFORM_DEPS_DIR}/ubus-3cc98db.tar.gz)
set(APFW_UBUS_SHA256 eb0651b0d49f845c84b6d0cb5f5b0f8fc320832066d24654773e2d45102a7665)
set(APFW_UDEBUG_ARCHIVE ${APFW_PLATFORM_DEPS_DIR}/udebug-875e1a7.tar.gz)
set(APFW_UDEBUG_SHA256 901baf68dc62dea27851e8a46f848ddb45007b137d7aa80979f7f0f368676dd8)
set(APFW_PROCD_ARCHIVE ${APFW_PLATFORM_DEPS_DIR}/procd-2c1834a.tar.gz)
set(APFW_PROCD_SHA256 ff12d204bc45292d85f9cf213fc90c2eec7c90e4ee28914821540b9f44a8f904)

set(APFW_SERVICES OFF)
foreach(_a ${APFW_UBUS_ARCHIVE} ${APFW_UDEBUG_ARCHIVE} ${APFW_PROCD_ARCHIVE})
  if(NOT EXISTS ${_a})
    message(STATUS "services: ${_a} missing, no ubusd/procd")
    return()
  endif()
endforeach()

set(_p ${CMAKE_BINARY_DIR}/_platform)
file(MAKE_DIRECTORY ${_p}/sbin ${_p}/empty_include)

# json-c of the target, by full path: a cross build's find_library only
# looks below the sysroot, and _platform is not there.
if(CMAKE_CROSSCOMPILING)
  set(_json_c /usr/lib/arm-linux-gnueabihf/libjson-c.so)
else()
  set(_json_c /usr/lib/${CMAKE_LIBRARY_ARCHITECTURE}/libjson-c.so)
endif()

set(_svc_args
  -G ${CMAKE_GENERATOR}
  -DCMAKE_BUILD_TYPE=Release
  -DCMAKE_C_COMPILER=${CMAKE_C_COMPILER}
  -DCMAKE_INSTALL_PREFIX=${_p}
  -DCMAKE_INSTALL_LIBDIR=lib
  -DCMAKE_INSTALL_SBINDIR=sbin
  -DCMAKE_INSTALL_RPATH=${_p}/lib
  -DBUILD_LUA=OFF
  -DBUILD_EXAMPLES=OFF
  -Dubox=${_p}/lib/libubox.so
  -Dubox_library=${_p}/lib/libubox.so
  -Dblob_library=${_p}/lib/libblobmsg_json.so
  -Dblobmsg_json=${_p}/lib/libblobmsg_json.so
  -Djson_script=${_p}/lib/libjson_script.so
  -Djson=${_json_c}
  -Dubox_include_dir=${_p}/include
  -Duloop_include_dir=${_p}/include)
if(CMAKE_TOOLCHAIN_FILE)
  list(APPEND _svc_args -DCMAKE_TOOLCHAIN_FILE=${CMAKE_TOOLCHAIN_FILE})
endif()

ExternalProject_Add(apfw_ubus_build
  URL ${APFW_UBUS_ARCHIVE}
  URL_HASH SHA256=${APFW_UBUS_SHA256}
  PREFIX ${CMAKE_BINARY_DIR}/_platform_build/ubus
  DEPENDS apfw_libubox_build
  EXCLUDE_FROM_ALL TRUE
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> ${_svc_args}
  BUILD_BYPRODUCTS ${_p}/sbin/ubusd ${_p}/bin/ubus ${_p}/lib/libubus.so
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR>
  INSTALL_COMMAND ${CMAKE_COMMAND} --install <BINARY_DIR>
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

# procd needs only udebug's library. Its CMakeLists also builds a module
# for a scripting language whose headers we do not have (an empty include
# folder stands in), and its install rule names the targets not built, so
# the library and its header are copied by hand.
ExternalProject_Add(apfw_udebug_build
  URL ${APFW_UDEBUG_ARCHIVE}
  URL_HASH SHA256=${APFW_UDEBUG_SHA256}
  PREFIX ${CMAKE_BINARY_DIR}/_platform_build/udebug
  DEPENDS apfw_ubus_build
  EXCLUDE_FROM_ALL TRUE
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> ${_svc_args}
                    -Dubus=${_p}/lib/libubus.so -Dubus_include_dir=${_p}/include
                    -Ducode_include_dir=${_p}/empty_include
  BUILD_BYPRODUCTS ${_p}/lib/libudebug.so
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target udebug
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/libudebug.so ${_p}/lib/
          COMMAND ${CMAKE_COMMAND} -E copy <SOURCE_DIR>/udebug.h ${_p}/include/
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

# procd is written for musl: on glibc its strlcpy calls go to a small
# definition of our own (renamed so a C library that has one keeps it),
# which the compiler driver builds from the link line; two warnings that
# glibc's headers raise stay warnings. Jails, seccomp and tracing are not
# used by these services and are left out. libsetlbf.so is what procd
# preloads into a service whose output it logs (line-buffered stdout).
set(_strlcpy_src ${CMAKE_CURRENT_LIST_DIR}/services_strlcpy.c)
ExternalProject_Add(apfw_procd_build
  URL ${APFW_PROCD_ARCHIVE}
  URL_HASH SHA256=${APFW_PROCD_SHA256}
  PREFIX ${CMAKE_BINARY_DIR}/_platform_build/procd
  DEPENDS apfw_udebug_build
  EXCLUDE_FROM_ALL TRUE
  CONFIGURE_COMMAND ${CMAKE_COMMAND} -S <SOURCE_DIR> -B <BINARY_DIR> ${_svc_args}
                    -Dubus=${_p}/lib/libubus.so -Dudebug=${_p}/lib/libudebug.so
                    -Duci=${_p}/lib/libuci.so -Dudebug_include_dir=${_p}/include
                    -DJAIL_SUPPORT=OFF -DSECCOMP_SUPPORT=OFF -DUTRACE_SUPPORT=OFF
                    "-DCMAKE_C_FLAGS=-I${_p}/include -Wno-error=format-overflow -Wno-error=implicit-function-declaration -Dstrlcpy=apfw_services_strlcpy"
                    "-DCMAKE_EXE_LINKER_FLAGS=${_strlcpy_src} -Wl,-rpath-link,${_p}/lib"
  BUILD_BYPRODUCTS ${_p}/sbin/procd ${_p}/lib/libsetlbf.so
  BUILD_COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target procd setlbf
  INSTALL_COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/procd ${_p}/sbin/
          COMMAND ${CMAKE_COMMAND} -E copy <BINARY_DIR>/libsetlbf.so ${_p}/lib/
  LOG_CONFIGURE ON LOG_BUILD ON LOG_INSTALL ON LOG_OUTPUT_ON_FAILURE ON)

add_custom_target(apfw_services DEPENDS apfw_ubus_build apfw_udebug_build apfw_procd_build)

set(APFW_SERVICES ON)
set(APFW_UBUSD ${_p}/sbin/ubusd)
set(APFW_UBUS_TOOL ${_p}/bin/ubus)
set(APFW_PROCD ${_p}/sbin/procd)
message(STATUS "services: ubusd, ubus and procd buildable from ${APFW_PLATFORM_DEPS_DIR} into ${_p} (target apfw_services)")
