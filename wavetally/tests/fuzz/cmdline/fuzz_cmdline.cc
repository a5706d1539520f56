// Fuzz target: the command line's options and their checks, through to the
// checked configuration (the level rules, the interface-name tests and the
// MAC address parse). The input is split at NUL bytes into arguments. The
// parse ends before the program's socket and discovery, so nothing of the
// machine's radios is asked.
#include <getopt.h>
#include <string.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fuzz_args.h"
#include "wavetally.h"

constexpr size_t kMaxArgs = 32;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The help text and the warnings go nowhere. The error messages go to
  // stderr, which the fuzzer run closes for the target (-close_fd_mask=2)
  // while libFuzzer and the sanitizers keep writing their own reports to a
  // copy of it.
  static FILE *null_out = freopen("/dev/null", "w", stdout);
  (void)null_out;
  FuzzArgs args("wavetally", data, size, kMaxArgs);
  optind = 0;
  opterr = 0;
  mesh_stats_enabled = 0;
  wavetally_config cfg;
  int status = -1;
  int go_on = wavetally_parse_args(args.argc(), args.argv(), &cfg, &status);
  if (go_on) {
    // An accepted configuration names a level, and the station level is
    // never recursive.
    if (cfg.level < WT_LEVEL_AP || cfg.level > WT_LEVEL_STA) abort();
    if (cfg.level == WT_LEVEL_STA && cfg.recursive != WT_NOT_RECURSIVE) abort();
    if (memchr(cfg.ifname, 0, sizeof cfg.ifname) == nullptr) abort();
  } else if (status != 0 && status != 255) {
    abort();
  }
  return 0;
}
