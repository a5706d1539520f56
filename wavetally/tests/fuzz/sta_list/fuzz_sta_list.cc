// Fuzz target: the walk of a station-list reply of any bytes and size.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "wavetally.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  // An exactly sized copy, so that a read past the reply is caught.
  std::vector<uint8_t> buf(data, data + size);
  vaplevel_stats vap = {};
  wt_sta_list_walk(&vap, buf.data(), buf.size());
  for (nodelevel_stats *s = vap.stations; s;) {
    nodelevel_stats *next = s->next;
    free(s);
    s = next;
  }
  return 0;
}
