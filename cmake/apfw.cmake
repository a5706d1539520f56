# Shared build rules of the repository.
#
#   apfw_product(target)            flags of code that ships on the device
#                                   (APFW_GC_SECTIONS: unused code dropped)
#   apfw_test_flags(target)         flags of test-only code
#   apfw_gtest(name SOURCES.. [LIBS..] [LABELS..])
#                                   a GoogleTest binary registered with ctest
#   apfw_fuzzer(name SOURCES.. [LIBS..] [CORPUS dir] [FLAGS..])
#                                   a libFuzzer target; FLAGS are further
#                                   libFuzzer options of its fuzzer run (e.g.
#                                   -close_fd_mask=2 for a target whose code
#                                   writes to stderr); without APFW_FUZZ it is
#                                   built with a replay driver that runs the
#                                   corpus once, so every preset exercises it.
#                                   With APFW_FUZZ every object of the tree is
#                                   built with coverage instrumentation, so the
#                                   libraries a target links are seen by the
#                                   fuzzer; each run prints its coverage
#                                   ("fuzz coverage: NAME: N edges ...") and
#                                   adds it to <build>/fuzz-coverage.txt

set(APFW_WARN -Wall -Wextra -Werror)

# Release builds for the device (and the benchmarks) put every function and
# object in a section of its own and let the linker drop the unused ones.
option(APFW_GC_SECTIONS "Drop unused functions and data from what ships" OFF)
set(APFW_SAN_FLAGS -fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)

if(APFW_SANITIZE)
  add_compile_options(${APFW_SAN_FLAGS})
  add_link_options(${APFW_SAN_FLAGS})
endif()

# libFuzzer is guided by coverage edges: the code under test, not only each
# target's own file, must carry them.  Instrument every object of the tree;
# only the fuzz targets link libFuzzer itself (-fsanitize=fuzzer).
if(APFW_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
  add_link_options(-fsanitize=fuzzer-no-link)
endif()

function(apfw_product target)
  set_property(GLOBAL APPEND PROPERTY APFW_PRODUCT_TARGETS ${target})
  target_compile_options(${target} PRIVATE ${APFW_WARN}
    $<$<COMPILE_LANGUAGE:CXX>:-fno-exceptions -fno-rtti>)
  get_target_property(_type ${target} TYPE)
  set(_linked TRUE)
  if(_type STREQUAL "STATIC_LIBRARY" OR _type STREQUAL "OBJECT_LIBRARY")
    set(_linked FALSE)
  endif()
  if(NOT APFW_SANITIZE AND _linked)
    target_link_options(${target} PRIVATE -static-libstdc++ -static-libgcc -Wl,--as-needed)
  endif()
  if(APFW_GC_SECTIONS AND NOT APFW_SANITIZE)
    # Also on the link line: with link-time optimisation the final code is
    # generated there.
    target_compile_options(${target} PRIVATE -ffunction-sections -fdata-sections)
    if(_linked)
      target_link_options(${target} PRIVATE -ffunction-sections -fdata-sections -Wl,--gc-sections)
    endif()
  endif()
endfunction()

function(apfw_test_flags target)
  target_compile_options(${target} PRIVATE ${APFW_WARN})
endfunction()

macro(apfw_setup_gtest)
  if(NOT TARGET GTest::gtest_main)
    set(INSTALL_GTEST OFF CACHE BOOL "" FORCE)
    set(BUILD_GMOCK ON CACHE BOOL "" FORCE)
    add_subdirectory(/usr/src/googletest ${CMAKE_BINARY_DIR}/_googletest EXCLUDE_FROM_ALL)
    if(NOT TARGET GTest::gtest_main)
      add_library(GTest::gtest ALIAS gtest)
      add_library(GTest::gtest_main ALIAS gtest_main)
      add_library(GTest::gmock ALIAS gmock)
    endif()
  endif()
endmacro()

function(apfw_gtest name)
  cmake_parse_arguments(A "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  apfw_test_flags(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS} GTest::gmock GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  add_test(NAME ${name} COMMAND ${name})
  if(NOT A_LABELS)
    set(A_LABELS unit)
  endif()
  if(NOT A_TIMEOUT)
    set(A_TIMEOUT 120)
  endif()
  set_tests_properties(${name} PROPERTIES LABELS "${A_LABELS}" TIMEOUT ${A_TIMEOUT})
endfunction()

function(apfw_fuzzer name)
  cmake_parse_arguments(A "" "CORPUS" "SOURCES;LIBS;FLAGS" ${ARGN})
  add_executable(${name} ${A_SOURCES})
  apfw_test_flags(${name})
  target_link_libraries(${name} PRIVATE ${A_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
  if(A_CORPUS)
    set(_corpus ${CMAKE_CURRENT_SOURCE_DIR}/${A_CORPUS})
  else()
    set(_corpus "")
  endif()
  if(APFW_FUZZ)
    target_compile_options(${name} PRIVATE -fsanitize=fuzzer)
    target_link_options(${name} PRIVATE -fsanitize=fuzzer)
    set(_work ${CMAKE_CURRENT_BINARY_DIR}/${name}.corpus)
    add_test(NAME ${name}
      COMMAND sh ${PROJECT_SOURCE_DIR}/cmake/fuzz_run.sh ${name} $<TARGET_FILE:${name}>
              ${APFW_FUZZ_SECONDS} ${_work} ${CMAKE_BINARY_DIR}/fuzz-coverage.txt ${_corpus}
              ${A_FLAGS})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 300)
  else()
    target_sources(${name} PRIVATE ${PROJECT_SOURCE_DIR}/tests/fuzz_replay_main.cc)
    add_test(NAME ${name} COMMAND ${name} ${_corpus})
    set_tests_properties(${name} PROPERTIES LABELS fuzz TIMEOUT 120)
  endif()
endfunction()

# Records a path (relative to the install prefix) that the install-tree
# check must find.
function(apfw_expect_installed)
  set_property(GLOBAL APPEND PROPERTY APFW_EXPECTED_INSTALL ${ARGN})
endfunction()
