// Configuration text reader on arbitrary bytes: it must give the same
// parameters as reading the same bytes line by line with a 513-byte fgets()
// buffer, and keep the text fields terminated.
#include "conf.h"

#include <stdint.h>
#include <stdio.h>
#include <string.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  if (size == 0) return 0;
  if (size > AP_CONF_SIZE_MAX) size = AP_CONF_SIZE_MAX;
  struct params p = {300, 300, 30, "/tmp/neighbor_ap_list", "/etc/airprobed.conf"};
  read_conf_text(reinterpret_cast<const char *>(data), size, &p);
  if (memchr(p.list_path, '\0', sizeof p.list_path) == nullptr) __builtin_trap();

  FILE *f = fmemopen(const_cast<uint8_t *>(data), size, "r");
  if (!f) return 0;
  struct params ref = {300, 300, 30, "/tmp/neighbor_ap_list", "/etc/airprobed.conf"};
  char line[513];
  while (fgets(line, sizeof line, f)) conf_parse_line(line, &ref);
  fclose(f);
  if (ref.scan_interval != p.scan_interval || ref.keep_data_time != p.keep_data_time ||
      ref.monitor_interval != p.monitor_interval || strcmp(ref.list_path, p.list_path) != 0)
    __builtin_trap();
  return 0;
}
