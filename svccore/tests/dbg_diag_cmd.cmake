# Tests of debug logging, remote diagnostics and the command interpreter.
set(_st ${CMAKE_CURRENT_SOURCE_DIR})

# The public header must be valid C: compile a C user of it into a test.
add_library(svccore_header_c OBJECT ${_st}/unit/dbg_header_c_test.c)
target_include_directories(svccore_header_c PRIVATE ${_st}/../include)
target_compile_options(svccore_header_c PRIVATE -Wall -Wextra -Werror -std=c11 -pedantic)

foreach(t dbg_env_test diag_test cmd_word_test cmd_menu_test cmd_builtin_test)
  apfw_gtest(svccore_${t} SOURCES ${_st}/unit/${t}.cc LIBS svccore_testable)
endforeach()
target_sources(svccore_cmd_menu_test PRIVATE $<TARGET_OBJECTS:svccore_header_c>)

# Debug logging on its own: built from its source alone, which shows that it
# needs nothing else of the library (the remote log attaches itself to it).
apfw_gtest(svccore_dbg_test SOURCES ${_st}/unit/dbg_test.cc ${_st}/../dbg/dbg.cc)
target_include_directories(svccore_dbg_test PRIVATE ${_st}/../include ${_st}/..)

# Fuzz targets of every parser of outside text here.
# Each test is named FAMILY_fuzz_WHAT after the target fuzz_FAMILY_WHAT.
foreach(f dbg_settings cmd_words cmd_unescape cmd_menu diag_parsecmd)
  string(REPLACE "_" "_fuzz_" _name ${f})
  apfw_fuzzer(svccore_${_name} SOURCES ${_st}/fuzz/${f}/fuzz_${f}.cc LIBS svccore_testable
              CORPUS fuzz/${f}/corpus)
endforeach()

