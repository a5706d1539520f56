// Answers to the statistics-record requests: a VAP's 802.11 statistics
// (1412 bytes at the interface request's data pointer), a radio's PHY
// statistics (264 bytes when its parameter 114 is non-zero, else 4512) and
// its radio statistics (the data pointer points at {u32 length, pointer};
// at most 5447 bytes, no more than the length). Each reply is zeroed and
// the model's field map placed into it.
#include <errno.h>
#include <net/if.h>
#include <string.h>

#include "answers.h"
#include "simap/records.h"

namespace simap {
namespace {

void put(const FieldMap &fm, void *dst, size_t len) {
  memset(dst, 0, len);
  fm.apply(static_cast<uint8_t *>(dst), len);
}

Answer athstats(const Radio &r, const uint8_t *desc) {
  uint32_t len;
  void *buf;
  memcpy(&len, desc, sizeof len);
  memcpy(&buf, desc + sizeof(void *), sizeof buf);  // after the aligned length
  if (!buf) return error(EFAULT);
  put(r.athstats, buf, len < kAthStatsSize ? len : kAthStatsSize);
  return ok();
}

}  // namespace

bool stats_handles(unsigned long req) {
  return req == kReqVapStats || req == kReqPhyStats || req == kReqAthStats;
}

Answer stats_answer(const Model &m, unsigned long req, void *arg, const char *name) {
  auto *ifr = static_cast<struct ifreq *>(arg);
  void *data = ifr->ifr_data;
  const Vap *v = m.find_vap(name);
  const Radio *r = m.find_radio(name);
  if (!v && !r) return kPass;
  if (!data) return error(EFAULT);
  if (req == kReqVapStats) {
    if (!v) return error(EOPNOTSUPP);
    put(v->stats, data, kVapStatsSize);
    return ok();
  }
  if (!r) return error(EOPNOTSUPP);
  if (req == kReqAthStats) return athstats(*r, static_cast<const uint8_t *>(data));
  auto p = r->params.find(kParamShortPhyStats);
  bool short_reply = p != r->params.end() && p->second != 0;
  put(r->phystats, data, short_reply ? kPhyStatsSmall : kPhyStatsLarge);
  return ok();
}

}  // namespace simap
