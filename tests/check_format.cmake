# Fails when any C or C++ source of ours differs from .clang-format.
# --style=file takes the .clang-format nearest to each file: the kernel's own
# rules in vemo_cp/src, the project's everywhere else.
set(files)
foreach(dir compat simap svccore airprobed wavetally chronoset vemo_cp tests)
  file(GLOB_RECURSE found ${SRC}/${dir}/*.c ${SRC}/${dir}/*.cc ${SRC}/${dir}/*.cpp
       ${SRC}/${dir}/*.h ${SRC}/${dir}/*.hpp)
  list(APPEND files ${found})
endforeach()
list(FILTER files EXCLUDE REGEX "/(build|corpus|_[^/]*)/")
set(bad 0)
foreach(f ${files})
  execute_process(COMMAND ${CLANG_FORMAT} --dry-run -Werror --style=file ${f}
                  RESULT_VARIABLE rc OUTPUT_QUIET ERROR_VARIABLE err)
  if(NOT rc EQUAL 0)
    message("not formatted: ${f}")
    math(EXPR bad "${bad} + 1")
  endif()
endforeach()
list(LENGTH files n)
if(bad GREATER 0)
  message(FATAL_ERROR "${bad} of ${n} files need clang-format")
endif()
message(STATUS "${n} files formatted")
