# Fuzz targets of the parsers of outside bytes; each target's source and
# seed corpus sit in fuzz/<target>/.
apfw_fuzzer(chronoset_fuzz_reply SOURCES fuzz/reply/fuzz_reply.cc LIBS chronoset_core CORPUS fuzz/reply/corpus)
apfw_fuzzer(chronoset_fuzz_replay SOURCES fuzz/replay/fuzz_replay.cc LIBS chronoset_core CORPUS fuzz/replay/corpus)
# The usage text and the -f failure's message go to stderr: closed for the
# target, while libFuzzer's statistics and the sanitizers' reports still
# reach the log.
apfw_fuzzer(chronoset_fuzz_cmdline SOURCES fuzz/cmdline/fuzz_cmdline.cc LIBS chronoset_core
  CORPUS fuzz/cmdline/corpus FLAGS -close_fd_mask=2)
