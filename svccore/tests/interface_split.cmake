# Tests of the interface helpers and the text splitting.
set(_it ${CMAKE_CURRENT_SOURCE_DIR})

apfw_gtest(svccore_split_test SOURCES ${_it}/unit/split_test.cc LIBS svccore_testable TIMEOUT 60)
apfw_gtest(svccore_interface_parse_test SOURCES ${_it}/unit/interface_parse_test.cc
           LIBS svccore_testable TIMEOUT 60)

# Fuzz targets of the splitters and of every reader of outside text.
apfw_fuzzer(svccore_split_fuzz SOURCES ${_it}/fuzz/split/fuzz_split.cc LIBS svccore_testable
            CORPUS fuzz/split/corpus)
# Each test is named interface_fuzz_WHAT after the target fuzz_interface_WHAT.
foreach(f proc route vap)
  apfw_fuzzer(svccore_interface_fuzz_${f} SOURCES ${_it}/fuzz/interface_${f}/fuzz_interface_${f}.cc
              LIBS svccore_testable CORPUS fuzz/interface_${f}/corpus)
endforeach()
apfw_gtest(svccore_interface_child_test SOURCES ${_it}/unit/interface_child_test.cc
           LIBS svccore_testable TIMEOUT 60)
# The hostile stand-in programs, linked onto PATH by the test.
target_compile_definitions(svccore_interface_child_test PRIVATE
  SVCCORE_CHILD_STANDINS="${_it}/unit/child_standins")

# The umbrella header is valid C11 and the families are C symbols of the
# shared library.
add_executable(svccore_interface_header_c ${_it}/unit/interface_header_c_test.c)
target_compile_options(svccore_interface_header_c PRIVATE -Wall -Wextra -Werror -std=c11 -pedantic)
target_link_libraries(svccore_interface_header_c PRIVATE svccore)
# The library is C++ inside: sanitizer builds need the C++ run-time parts.
set_target_properties(svccore_interface_header_c PROPERTIES LINKER_LANGUAGE CXX)
add_test(NAME svccore_interface_header_c COMMAND svccore_interface_header_c)
set_tests_properties(svccore_interface_header_c PROPERTIES LABELS unit TIMEOUT 30)

# Against the real kernel inside a simulated access point's namespace.
add_executable(svccore_interface_kernel_test ${_it}/sim/interface_kernel_test.cc)
apfw_test_flags(svccore_interface_kernel_test)
target_link_libraries(svccore_interface_kernel_test PRIVATE svccore_testable GTest::gtest_main)
target_include_directories(svccore_interface_kernel_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
simap_add_test(NAME svccore_interface_kernel MODEL ${_it}/sim/models/interfaces.json
               COMMAND svccore_interface_kernel_test --gtest_filter=Kernel.* TIMEOUT 90)
simap_add_test(NAME svccore_interface_vlan_requests MODEL ${_it}/sim/models/vlan_requests.json
               COMMAND svccore_interface_kernel_test --gtest_filter=VlanRequests.* TIMEOUT 60)

# Through the simulated Ethernet switch driver.
add_executable(svccore_interface_switch_test ${_it}/sim/interface_switch_test.cc)
apfw_test_flags(svccore_interface_switch_test)
target_link_libraries(svccore_interface_switch_test PRIVATE svccore_testable GTest::gtest_main)
target_include_directories(svccore_interface_switch_test PRIVATE ${PROJECT_SOURCE_DIR}/tests/support)
simap_add_test(NAME svccore_interface_switch MODEL ${_it}/sim/models/switch.json
               COMMAND svccore_interface_switch_test TIMEOUT 60)

# With the real statistics tool on the default model. The tool's component
# is configured after this one, so the test is registered at the end of the
# configuration, when its target exists.
add_executable(svccore_interface_wavetally_test ${_it}/sim/interface_wavetally_test.cc)
apfw_test_flags(svccore_interface_wavetally_test)
target_link_libraries(svccore_interface_wavetally_test PRIVATE svccore_testable GTest::gtest_main)
function(svccore_add_wavetally_test)
  if(TARGET wavetally)
    simap_add_test(NAME svccore_interface_wavetally MODEL ${SIMAP_DEFAULT_MODEL}
                   PROGRAMS wavetally COMMAND svccore_interface_wavetally_test TIMEOUT 60)
  endif()
endfunction()
cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL svccore_add_wavetally_test)
