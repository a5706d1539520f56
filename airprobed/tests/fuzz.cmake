# Fuzz targets of airprobed, one folder each under fuzz/ with its corpus:
# the configuration reader, the command line, the uci answer and the
# driver's scan-results reply.
apfw_fuzzer(airprobed_fuzz_conf SOURCES fuzz/conf/fuzz_conf.cc LIBS airprobed_core
  CORPUS fuzz/conf/corpus)
apfw_fuzzer(airprobed_fuzz_cmdline SOURCES fuzz/cmdline/fuzz_cmdline.cc LIBS airprobed_core
  CORPUS fuzz/cmdline/corpus)
apfw_fuzzer(airprobed_fuzz_uci SOURCES fuzz/uci/fuzz_uci.cc LIBS airprobed_core
  CORPUS fuzz/uci/corpus)
apfw_fuzzer(airprobed_fuzz_reply SOURCES fuzz/reply/fuzz_reply.cc LIBS airprobed_core
  CORPUS fuzz/reply/corpus)
