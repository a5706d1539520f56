// Configuration file reader on arbitrary bytes.
#include "conf.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  struct params p = {300, 300, 30, "/tmp/neighbor_ap_list", "/etc/airprobed.conf"};
  if (size == 0) return 0;
  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!f) return 0;
  read_conf_stream(f, &p);
  fclose(f);
  // The text fields stay terminated within their arrays.
  if (memchr(p.list_path, '\0', sizeof p.list_path) == nullptr) __builtin_trap();
  return 0;
}
