// Fuzz target: the "/proc/net/dev" and "/proc/net/wireless" readers on
// arbitrary file contents, asked for a name that the input may or may not
// list.
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "interface/interface_internal.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static const char *const names[] = {"eth0", "ath0", "lo", ""};
  const char *name = names[size ? data[0] % 4 : 0];
  for (int reader = 0; reader < 2; ++reader) {
    FILE *fp = fmemopen(const_cast<uint8_t *>(size ? data : reinterpret_cast<const uint8_t *>("")),
                        size ? size : 1, "r");
    if (!fp) return 0;
    if (reader == 0) {
      interface_stats s;
      memset(&s, 0, sizeof s);
      int r = interfaceStatsFromDevFile(fp, name, &s);
      if (r != 0 && r != -1) abort();
    } else {
      int level = interfaceSignalFromWirelessFile(fp, name);
      if (level > 0 || level < -9999) abort();
    }
    fclose(fp);
  }
  return 0;
}
