// Scan-results reply walker on arbitrary driver replies.
#include "driver.h"
#include "seams.h"

#include <stdint.h>
#include <string.h>

// Reports success with a constant uptime of 1000 s, so that a given input yields the same records
// on every host and run.
static int fixed_sysinfo(struct sysinfo *si) {
  memset(si, 0, sizeof *si);
  si->uptime = 1000;
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static struct rfscan_inf records[RFSCAN_MAX_RECORDS];
  ap_sysinfo = fixed_sysinfo;
  if (size > SCAN_REPLY_MAX) size = SCAN_REPLY_MAX;
  int n = walk_scan_reply(data, size, 1, records);
  if (n > RFSCAN_MAX_RECORDS) __builtin_trap();
  // A zero or negative n skips these checks.
  for (int i = 0; i < n; i++) {
    if (memchr(records[i].ssid, '\0', sizeof records[i].ssid) == nullptr) __builtin_trap();
    // Six two-digit pairs and five colons make exactly 17 characters.
    if (strlen(records[i].mac) != 17) __builtin_trap();
    if (strpbrk(records[i].ssid, "\t\n")) __builtin_trap();  // would break the list file
  }
  return 0;
}
