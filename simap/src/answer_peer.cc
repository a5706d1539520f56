// Answer to the per-peer statistics request of the wlanstats stand-in, sent
// to a radio: the wireless request's data points at the 7728-byte buffer
// whose command and peer MAC the stand-in prepared; the counters of that
// station (on any VAP of the radio) are put after them. An unknown peer is
// refused with ENOENT, an unknown command with EINVAL.
#include <errno.h>
#include <string.h>

#include <linux/wireless.h>

#include "answers.h"
#include "simap/records.h"

namespace simap {

bool peer_handles(unsigned long req) {
  return req == kReqPeerStats;
}

Answer peer_answer(const Model &m, unsigned long, void *arg, const char *name) {
  using namespace peer_stats;
  const Radio *r = m.find_radio(name);
  if (!r) return m.find_vap(name) ? error(EOPNOTSUPP) : kPass;
  auto *wrq = static_cast<struct iwreq *>(arg);
  auto *buf = static_cast<uint8_t *>(wrq->u.data.pointer);
  if (!buf) return error(EFAULT);
  if (wrq->u.data.length < kCountersOff + 8 * kCounters) return error(EINVAL);
  uint32_t cmd;
  memcpy(&cmd, buf + kCmdOff, sizeof cmd);
  if (cmd != kTx && cmd != kRx) return error(EINVAL);
  for (const Vap &v : m.vaps) {
    if (v.radio != r->name) continue;
    for (const Station &s : v.stations) {
      if (memcmp(s.mac.data(), buf + kMacOff, 6) != 0) continue;
      const std::vector<uint64_t> &c = cmd == kTx ? s.peer_tx : s.peer_rx;
      uint64_t counters[kCounters] = {};
      for (size_t i = 0; i < c.size() && i < kCounters; ++i) counters[i] = c[i];
      uint32_t len = sizeof counters;
      memcpy(buf + kLenOff, &len, sizeof len);
      memcpy(buf + kCountersOff, counters, sizeof counters);
      return ok();
    }
  }
  return error(ENOENT);
}

}  // namespace simap
