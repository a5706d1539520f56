# Tests of debug logging, remote diagnostics and the command interpreter.
set(_st ${CMAKE_CURRENT_SOURCE_DIR})

# The public header must be valid C: compile a C user of it into a test.
add_library(svccore_header_c OBJECT ${_st}/dbg_header_c.c)
target_include_directories(svccore_header_c PRIVATE ${_st}/../include)
target_compile_options(svccore_header_c PRIVATE -Wall -Wextra -Werror -std=c11 -pedantic)
