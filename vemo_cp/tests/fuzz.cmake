# The fuzz target of the hooks and control requests; its source, seed
# corpus and the functions it is there to reach sit in fuzz/hooks/. The
# logic is compiled into the target itself so that libFuzzer's coverage
# instrumentation reaches it.
apfw_fuzzer(vemo_cp_hooks_fuzz
  SOURCES fuzz/hooks/fuzz_hooks.cc unit/cp_test_frames.cc ${VEMO_CP_LOGIC_SOURCES}
  LIBS Threads::Threads
  CORPUS fuzz/hooks/corpus)
target_include_directories(vemo_cp_hooks_fuzz PRIVATE unit ${VEMO_CP_INCLUDES})
