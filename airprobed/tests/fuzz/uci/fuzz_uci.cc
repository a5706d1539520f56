// Reader of the "uci show" answer on arbitrary bytes: as much of it as the
// daemon reads, split into lines as the daemon splits it, must give the
// same values as reading the same bytes with a 512-byte fgets() buffer.
#include "driver.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (size > UCI_ANSWER_MAX - 1) size = UCI_ANSWER_MAX - 1;
  struct uci_state st = {0, 0, 0};
  uci_parse_answer(reinterpret_cast<const char *>(data), size, &st);
  int flags[3] = {0, 0, 0};
  uci_apply(&st, flags);
  for (int v : flags)
    if (v != 0 && v != 1) __builtin_trap();

  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!f) return 0;
  struct uci_state ref = {0, 0, 0};
  char line[512];
  while (fgets(line, sizeof line, f)) uci_parse_line(line, &ref);
  fclose(f);
  if (ref.radio != st.radio || ref.disabled != st.disabled || ref.status != st.status)
    __builtin_trap();
  return 0;
}
