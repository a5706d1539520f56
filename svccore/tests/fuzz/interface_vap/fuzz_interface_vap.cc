// Fuzz target: the reader of the statistics tool's VAP block on arbitrary
// output; every value keeps at most nine digits.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>

#include "interface/interface_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  FILE *fp = fmemopen(const_cast<uint8_t *>(size ? data : reinterpret_cast<const uint8_t *>("")),
                      size ? size : 1, "r");
  if (!fp) return 0;
  uint32_t values[kVapValueCount];
  interfaceVapValuesFromOutput(fp, values);
  for (uint32_t v : values)
    if (v > 999999999u) abort();
  fclose(fp);
  return 0;
}
