# Fuzz targets of the parsers of outside bytes; each target's source and
# seed corpus sit in fuzz/<target>/.
apfw_fuzzer(wavetally_fuzz_sta_list SOURCES fuzz/sta_list/fuzz_sta_list.cc LIBS wavetally_core
  CORPUS fuzz/sta_list/corpus)
apfw_fuzzer(wavetally_fuzz_phystats SOURCES fuzz/phystats/fuzz_phystats.cc LIBS wavetally_core
  CORPUS fuzz/phystats/corpus)
# The command line's errors go to stderr: closed for the target, while
# libFuzzer's statistics and the sanitizers' reports still reach the log.
apfw_fuzzer(wavetally_fuzz_cmdline SOURCES fuzz/cmdline/fuzz_cmdline.cc LIBS wavetally_core
  CORPUS fuzz/cmdline/corpus FLAGS -close_fd_mask=2)
apfw_fuzzer(wavetally_fuzz_parent SOURCES fuzz/parent/fuzz_parent.cc LIBS wavetally_core
  CORPUS fuzz/parent/corpus)
