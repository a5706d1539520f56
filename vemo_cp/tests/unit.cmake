# Unit tests of the logic built for user space (vemo_cp_logic), and the
# same logic built with ThreadSanitizer: hooks on several VAPs against
# concurrent control and lookup requests.
apfw_gtest(vemo_cp_unit
  SOURCES unit/cp_test_util.cc
          unit/cp_test_frames.cc
          unit/cp_header_test.cc
          unit/cp_table_test.cc
          unit/cp_ioctl_test.cc
          unit/cp_module_test.cc
          unit/cp_hooks_test.cc
          unit/cp_shared_frame_test.cc
          unit/cp_checksum_update_test.cc
          unit/cp_fragment_test.cc
          unit/cp_concurrency_test.cc
  LIBS vemo_cp_logic)
if(CMAKE_CROSSCOMPILING)
  # qemu-arm (7.2) crashes when a dynamically linked armhf program starts
  # a thread; the concurrency tests run fine in a static executable.
  target_link_options(vemo_cp_unit PRIVATE -static)
endif()

if(NOT APFW_SANITIZE AND NOT CMAKE_CROSSCOMPILING)
  include(CheckCSourceCompiles)
  set(CMAKE_REQUIRED_FLAGS -fsanitize=thread)
  set(CMAKE_REQUIRED_LINK_OPTIONS -fsanitize=thread)
  check_c_source_compiles("int main(void) { return 0; }" VEMO_CP_HAVE_TSAN)
  unset(CMAKE_REQUIRED_FLAGS)
  unset(CMAKE_REQUIRED_LINK_OPTIONS)
  if(VEMO_CP_HAVE_TSAN)
    add_executable(vemo_cp_tsan unit/cp_tsan_test.c ${VEMO_CP_LOGIC_SOURCES})
    target_include_directories(vemo_cp_tsan PRIVATE ${VEMO_CP_INCLUDES})
    target_compile_options(vemo_cp_tsan PRIVATE -fsanitize=thread -g -O1)
    target_link_options(vemo_cp_tsan PRIVATE -fsanitize=thread)
    target_link_libraries(vemo_cp_tsan PRIVATE Threads::Threads)
    apfw_test_flags(vemo_cp_tsan)
    # Older ThreadSanitizer runtimes cannot map their shadow memory when
    # the address space is fully randomised; setarch -R turns that off.
    find_program(VEMO_CP_SETARCH setarch)
    if(VEMO_CP_SETARCH)
      add_test(NAME vemo_cp_tsan
        COMMAND ${VEMO_CP_SETARCH} ${CMAKE_SYSTEM_PROCESSOR} -R $<TARGET_FILE:vemo_cp_tsan>)
    else()
      add_test(NAME vemo_cp_tsan COMMAND vemo_cp_tsan)
    endif()
    set_tests_properties(vemo_cp_tsan PROPERTIES LABELS unit TIMEOUT 120
      ENVIRONMENT "TSAN_OPTIONS=halt_on_error=1 exitcode=66")
  endif()
endif()
