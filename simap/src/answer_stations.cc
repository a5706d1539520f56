// Answers to the station requests of a VAP: the station list (the caller's
// buffer starts with its capacity; a list that does not fit is answered
// with its size as the result, one that fits is written and answered 0),
// the per-station statistics (the station's MAC in the first 6 bytes of the
// 544-byte buffer) and the signal history (bytes 512..531 of that buffer).
#include <errno.h>
#include <string.h>

#include <linux/wireless.h>

#include "answers.h"
#include "simap/records.h"

namespace simap {
namespace {

const Station *find_station(const Vap &v, const uint8_t *mac) {
  for (const Station &s : v.stations)
    if (memcmp(s.mac.data(), mac, 6) == 0) return &s;
  return nullptr;
}

Answer sta_list(const Vap &v, struct iwreq *wrq) {
  if (!wrq->u.data.pointer) return error(EFAULT);
  uint32_t cap;
  memcpy(&cap, wrq->u.data.pointer, sizeof cap);
  size_t total = 0;
  for (const Station &s : v.stations) total += s.info.size();
  if (total > 0x7FFFFFFF) return error(E2BIG);
  if (cap < total) return Answer{true, static_cast<int>(total), 0};
  auto *out = static_cast<uint8_t *>(wrq->u.data.pointer);
  for (const Station &s : v.stations) {
    memcpy(out, s.info.data(), s.info.size());
    out += s.info.size();
  }
  return ok();
}

Answer sta_stats(const Vap &v, struct iwreq *wrq) {
  if (!wrq->u.data.pointer) return error(EFAULT);
  if (wrq->u.data.length < kStaStatsSize) return error(EINVAL);
  auto *buf = static_cast<uint8_t *>(wrq->u.data.pointer);
  const Station *s = find_station(v, buf);
  if (!s) return error(EINVAL);
  memset(buf + 6, 0, kStaStatsSize - 6);
  s->sta_stats.apply(buf, kStaStatsSize);
  memcpy(buf, s->mac.data(), 6);
  return ok();
}

Answer signal_history(const Vap &v, struct iwreq *wrq) {
  using namespace sig_history;
  if (!wrq->u.data.pointer) return error(EFAULT);
  if (wrq->u.data.length < kLen) return error(EINVAL);
  auto *cmd = static_cast<uint8_t *>(wrq->u.data.pointer);
  uint32_t buf_len, sub;
  void *ptr;
  memcpy(&buf_len, cmd + kBufLenOff, sizeof buf_len);
  memcpy(&sub, cmd + kSubOff, sizeof sub);
  memcpy(&ptr, cmd + kPtrOff, sizeof ptr);
  if (cmd[0] != kCommand || buf_len < kBcnAt + kHistoryLen) return error(EINVAL);
  if (sub != kAck && sub != kBcn) return error(EINVAL);
  if (!ptr) return error(EFAULT);
  auto *buf = static_cast<uint8_t *>(ptr);
  const Station *s = find_station(v, buf);
  if (!s) return error(EINVAL);
  const std::vector<uint8_t> &h = sub == kAck ? s->ack_history : s->bcn_history;
  uint8_t *at = buf + (sub == kAck ? kAckAt : kBcnAt);
  memset(at, 0, kHistoryLen);
  if (!h.empty()) memcpy(at, h.data(), h.size());
  return ok();
}

}  // namespace

bool stations_handles(unsigned long req) {
  return req == kReqStaList || req == kReqStaStats || req == kReqSignalHistory;
}

Answer stations_answer(const Model &m, unsigned long req, void *arg, const char *name) {
  const Vap *v = m.find_vap(name);
  if (!v) return m.find_radio(name) ? error(EOPNOTSUPP) : kPass;
  auto *wrq = static_cast<struct iwreq *>(arg);
  switch (req) {
    case kReqStaList:
      return sta_list(*v, wrq);
    case kReqStaStats:
      return sta_stats(*v, wrq);
    default:
      return signal_history(*v, wrq);
  }
}

}  // namespace simap
