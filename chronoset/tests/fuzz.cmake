# Fuzz targets of the parsers of outside bytes; each target's source and
# seed corpus sit in fuzz/<target>/.
apfw_fuzzer(chronoset_fuzz_reply SOURCES fuzz/reply/fuzz_reply.cc LIBS chronoset_core CORPUS fuzz/reply/corpus)
apfw_fuzzer(chronoset_fuzz_replay SOURCES fuzz/replay/fuzz_replay.cc LIBS chronoset_core CORPUS fuzz/replay/corpus)
