// Replay input: arbitrary text through the line parser and the estimator.
#include <stddef.h>
#include <stdint.h>
#include <stdio.h>

#include "chronoset.h"
#include "discipline.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FILE *sink = freopen("/dev/null", "w", stdout);
  (void)sink;
  if (size == 0) return 0;
  estimator_reset();
  debug = size & 1;
  min_delay = 800.0;
  FILE *in = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!in) return 0;
  run_replay(in);
  fclose(in);
  return 0;
}
