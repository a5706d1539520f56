# Tests of the event loop, buffered I/O, command input and command shells.
set(_lt ${CMAKE_CURRENT_SOURCE_DIR})

apfw_gtest(evloop_test SOURCES ${_lt}/evloop_test.cc LIBS svccore_testable TIMEOUT 60)
apfw_gtest(bufio_test SOURCES ${_lt}/bufio_test.cc LIBS svccore_testable TIMEOUT 60)
apfw_gtest(cmd_input_test SOURCES ${_lt}/cmd_input_test.cc LIBS svccore_testable TIMEOUT 60)
apfw_fuzzer(cmd_input_fuzz SOURCES ${_lt}/cmd_input_fuzz.cc LIBS svccore_testable
            CORPUS cmd_input_corpus)
