// Fuzz target: the command line's options and their checks. The input is
// split at NUL bytes into arguments; levels that would reach the driver
// are cut short by an -h at the end.
#include <getopt.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "wavetally.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The help text goes nowhere. The error messages go to stderr, which the
  // fuzzer run closes for the target (-close_fd_mask=2) while libFuzzer
  // and the sanitizers keep writing their own reports to a copy of it.
  static FILE *null_out = freopen("/dev/null", "w", stdout);
  (void)null_out;
  std::vector<std::string> args{"wavetally"};
  std::string cur;
  for (size_t i = 0; i < size && args.size() < 32; i++) {
    if (data[i] == 0) {
      args.push_back(cur);
      cur.clear();
    } else {
      cur.push_back(static_cast<char>(data[i]));
    }
  }
  if (!cur.empty()) args.push_back(cur);
  // Two trailing -h end every accepted command line before the socket (an
  // option can take the first as its argument); a "--" among the arguments
  // would hide them, so none is passed on.
  std::vector<char *> argv;
  for (auto &a : args)
    if (a != "--") argv.push_back(a.data());
  std::string help1 = "-h", help2 = "-h";
  argv.push_back(help1.data());
  argv.push_back(help2.data());
  argv.push_back(nullptr);
  optind = 0;
  opterr = 0;
  mesh_stats_enabled = 0;
  wavetally_main(static_cast<int>(argv.size() - 1), argv.data());
  return 0;
}
