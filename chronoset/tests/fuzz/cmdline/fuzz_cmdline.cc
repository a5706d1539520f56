// Fuzz target: the command line, its options in order and the schedule
// derived from them. The input is split at NUL bytes into arguments. The
// options that act at once are stand-ins here: -f records nothing and fails
// for a negative frequency, -r and -D do nothing, so no clock, no standard
// input and no fork is touched.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "chronoset.h"
#include "fuzz_args.h"
#include "discipline.h"

namespace {

constexpr size_t kMaxArgs = 32;
constexpr int kReplayStatus = 2;

int fake_set_frequency(int freq) {
  return freq < 0 ? -1 : 0;
}

int fake_replay() {
  return kReplayStatus;
}

void fake_detach() {}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // The debug dump goes nowhere; the usage text and perror go to stderr,
  // which the fuzzer run closes for the target (-close_fd_mask=2).
  static FILE *null_out = freopen("/dev/null", "w", stdout);
  (void)null_out;
  FuzzArgs args("chronoset", data, size, kMaxArgs);
  optind = 0;
  opterr = 0;
  static const double default_min_delay = min_delay;
  debug = 0;
  min_delay = default_min_delay;
  static const chronoset_steps steps = {fake_set_frequency, fake_replay, fake_detach};
  chronoset_settings s;
  int r = parse_command_line(args.argc(), args.argv(), &steps, &s);
  if (r == CHRONOSET_RUN) {
    // A run that starts has a server, and waits at least the shortest
    // interval between requests unless it sends only one.
    if (!s.hostname) abort();
    if (s.probe_count != 1 && s.interval < CHRONOSET_MIN_INTERVAL) abort();
  } else if (r != 1 && r != kReplayStatus) {
    abort();
  }
  return 0;
}
