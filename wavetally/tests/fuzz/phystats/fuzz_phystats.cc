// Fuzz target: decoding of the long PHY-statistics reply, and the display
// of a radio and a station whose records come from any bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "wavetally.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static FILE *null_out = freopen("/dev/null", "w", stdout);
  (void)null_out;
  std::vector<uint8_t> buf(4512, 0);
  memcpy(buf.data(), data, size < buf.size() ? size : buf.size());
  radiolevel_stats radio = {};
  wt_phystats_add_entries(&radio.st, buf.data());
  radiolevel_display_stats(&radio, 2);
  // The rest of the bytes as a station-list entry and station figures.
  vaplevel_stats vap = {};
  nodelevel_stats sta = {};
  vap.radio = &radio;
  sta.vap = &vap;
  size_t rest = size > 4512 ? size - 4512 : 0;
  memcpy(sta.info, data + (size - rest), rest < sizeof sta.info ? rest : sizeof sta.info);
  memcpy(&sta.st, buf.data(), sizeof sta.st);
  mesh_stats_enabled = 1;
  nodelevel_display_stats(&sta);
  return 0;
}
