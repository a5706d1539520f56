# Tests of the event loop, buffered I/O, command input and command shells.
set(_lt ${CMAKE_CURRENT_SOURCE_DIR})

apfw_gtest(evloop_test SOURCES ${_lt}/unit/evloop_test.cc LIBS svccore_testable TIMEOUT 60)
apfw_gtest(bufio_test SOURCES ${_lt}/unit/bufio_test.cc LIBS svccore_testable TIMEOUT 60)
apfw_gtest(record_guard_test SOURCES ${_lt}/unit/record_guard_test.cc LIBS svccore_testable TIMEOUT 60)
apfw_gtest(cmd_input_test SOURCES ${_lt}/unit/cmd_input_test.cc LIBS svccore_testable TIMEOUT 60)
apfw_fuzzer(cmd_input_fuzz SOURCES ${_lt}/fuzz/cmd_input/fuzz_cmd_input.cc LIBS svccore_testable
            CORPUS fuzz/cmd_input/corpus)
# The hexadecimal dump lines a command handler reads as a packet.
apfw_fuzzer(svccore_cmd_fuzz_packet SOURCES ${_lt}/fuzz/cmd_packet/fuzz_cmd_packet.cc LIBS svccore_testable
            CORPUS fuzz/cmd_packet/corpus)

# System tests: the example daemon with a real client, each case in a
# network namespace of its own.  Under the cross build the daemon runs
# through the emulator too.
if(TARGET svccore-example)
  set(_daemon $<TARGET_FILE:svccore-example>)
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    set(_daemon ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:svccore-example>)
  endif()
  foreach(c banner help dbgmenu toomany disabled portretry findport lastport exit dbghere bindaddr)
    add_test(NAME csh_system_${c} COMMAND bash ${_lt}/system/csh_system_test.sh ${c} ${_daemon})
    set_tests_properties(csh_system_${c} PROPERTIES LABELS system TIMEOUT 90 SKIP_RETURN_CODE 77)
  endforeach()

  # Load and soak: the client binary in a namespace of its own.
  add_executable(csh_load_test ${_lt}/system/csh_load_test.cc)
  apfw_test_flags(csh_load_test)
  target_link_libraries(csh_load_test PRIVATE GTest::gtest_main)
  list(JOIN _daemon " " _daemon_words)
  add_test(NAME csh_load_test
    COMMAND sh ${_lt}/system/csh_netns.sh ${CMAKE_CROSSCOMPILING_EMULATOR} $<TARGET_FILE:csh_load_test>)
  set(_load_env "CSH_LOAD_DAEMON=${_daemon_words}")
  if(CMAKE_CROSSCOMPILING_EMULATOR)
    # Everything runs emulated: looser timing; the emulator's own memory
    # may move a little.
    list(APPEND _load_env CSH_LOAD_LATE_MS=400 CSH_LOAD_RSS_KB=2048)
  elseif(APFW_SANITIZE)
    # A small quarantine: ASan otherwise keeps every freed block resident,
    # which would read as growth.
    list(APPEND _load_env CSH_LOAD_LATE_MS=200 CSH_LOAD_RSS_KB=2048
         "ASAN_OPTIONS=detect_leaks=1:quarantine_size_mb=1:thread_local_quarantine_size_kb=64")
  endif()
  set_tests_properties(csh_load_test PROPERTIES LABELS "system;load" TIMEOUT 120 SKIP_RETURN_CODE 77
                       ENVIRONMENT "${_load_env}")
endif()

