// Reader of the "uci show" output on arbitrary bytes, line by line as the
// daemon reads its pipe.
#include "airprobed.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!f) return 0;
  struct uci_state st = {0, 0, 0};
  int flags[3] = {0, 0, 0};
  char line[512];
  while (fgets(line, sizeof line, f)) uci_parse_line(line, &st);
  uci_apply(&st, flags);
  fclose(f);
  for (int v : flags)
    if (v != 0 && v != 1) __builtin_trap();
  return 0;
}
