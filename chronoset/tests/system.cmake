# System tests: chronoset against real and scripted NTP servers inside an
# unprivileged network namespace (the closed-loop simulation among them).
# Preload for the process under test: records (never performs) clock and
# frequency changes, optionally gives it a fast virtual clock.
add_library(chronoset_clockhook SHARED system/clockhook.c)
target_compile_definitions(chronoset_clockhook PRIVATE ${CHRONOSET_TIME_DEFS})
target_compile_options(chronoset_clockhook PRIVATE -Wall -Wextra -Werror -U_FORTIFY_SOURCE
                       -fno-sanitize=all)
target_link_options(chronoset_clockhook PRIVATE -fno-sanitize=all)
target_link_libraries(chronoset_clockhook PRIVATE ${CMAKE_DL_LIBS})

find_program(PYTHON3 python3)
find_program(UNSHARE unshare)
if(NOT PYTHON3 OR NOT UNSHARE)
  message(STATUS "chronoset: python3 or unshare missing, system tests not registered")
  return()
endif()

if(CMAKE_CROSSCOMPILING)
  string(REPLACE ";" " " _emu "${CMAKE_CROSSCOMPILING_EMULATOR}")
else()
  set(_emu "")
endif()
set(_cache ${CMAKE_BINARY_DIR}/ntp-servers)

function(chronoset_systest name scenario label timeout)
  add_test(NAME ${name}
    COMMAND ${PYTHON3} ${CMAKE_CURRENT_SOURCE_DIR}/system/systest.py ${scenario}
            --bin $<TARGET_FILE:chronoset> --hook $<TARGET_FILE:chronoset_clockhook>
            "--emu=${_emu}" --cache ${_cache}
            --fetch ${CMAKE_CURRENT_SOURCE_DIR}/system/fetch_servers.sh)
  set_tests_properties(${name} PROPERTIES LABELS ${label} TIMEOUT ${timeout}
                       SKIP_RETURN_CODE 77)
endfunction()

chronoset_systest(chronoset_sys_cli cli system 60)
chronoset_systest(chronoset_sys_script script system 90)
chronoset_systest(chronoset_sys_modes modes system 90)
chronoset_systest(chronoset_sys_chronyd chronyd system 90)
chronoset_systest(chronoset_sys_ntpsec ntpsec system 180)
chronoset_systest(chronoset_sys_openntpd openntpd system 120)
chronoset_systest(chronoset_sys_flood flood system 90)
# A flood keeps a few cores busy for seconds: run alone, so that neither it
# nor the tests timed in real time beside it are thrown off by the load.
set_tests_properties(chronoset_sys_flood PROPERTIES RUN_SERIAL TRUE)
chronoset_systest(chronoset_sys_icmp icmp system 90)
chronoset_systest(chronoset_sys_syslog syslog system 60)
set_tests_properties(chronoset_sys_icmp PROPERTIES RUN_SERIAL TRUE)
chronoset_systest(chronoset_sim_closed_loop sim sim 120)
# libfaketime is a host library: it cannot be preloaded into the ARM binary.
# Under the sanitizers its clock_gettime recurses into their start-up and the
# process hangs before main, so the test runs on the plain host build only.
if(NOT CMAKE_CROSSCOMPILING AND NOT APFW_SANITIZE)
  chronoset_systest(chronoset_sys_faketime faketime system 90)
  set_tests_properties(chronoset_sys_faketime PROPERTIES RUN_SERIAL TRUE)
endif()
