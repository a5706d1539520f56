// Answers to the Wireless Extensions requests (name, range, scan request)
// and to the private scan-results request.
#include <errno.h>
#include <string.h>

#include <linux/wireless.h>

#include <vector>

#include "answers.h"
#include "scan_reply.h"
#include "simap/records.h"

namespace simap {
namespace {

// VAPs are tried before radios. A VAP reports its own Wireless Extensions version, but its radio
// is looked up by name and may come back null, which the caller has to handle. On false neither
// output is touched.
bool wireless_iface(const Model &m, const char *name, const Radio **radio, int *we) {
  if (const Vap *v = m.find_vap(name)) {
    *radio = m.find_radio(v->radio);
    *we = v->we_version;
    return true;
  }
  if (const Radio *r = m.find_radio(name)) {
    *radio = r;
    *we = r->we_version;
    return true;
  }
  return false;
}

Answer get_range(struct iwreq *wrq, int we) {
  struct iw_range range;
  memset(&range, 0, sizeof range);
  range.we_version_compiled = static_cast<__u8>(we);
  // The source version is capped at 22: with we = 25 the record says compiled 25, source 22.
  range.we_version_source = static_cast<__u8>(we < 22 ? we : 22);
  range.throughput = 20 * 1000 * 1000;
  range.max_qual.qual = 94;
  range.max_qual.level = 0;
  range.max_qual.noise = 0;
  range.max_qual.updated = IW_QUAL_DBM;
  range.avg_qual.qual = 40;
  range.sensitivity = 3;
  range.num_bitrates = 4;
  range.bitrate[0] = 1000000;
  range.bitrate[1] = 2000000;
  range.bitrate[2] = 5500000;
  range.bitrate[3] = 11000000;
  range.num_channels = 11;
  range.num_frequency = 11;
  for (int c = 0; c < 11; ++c) {
    range.freq[c].i = static_cast<__u16>(c + 1);
    // Mantissa and exponent in Hz: c = 0 gives 241200000 with e = 1, so 2.412 GHz for channel 1; c
    // = 10 gives 2.462 GHz for channel 11.
    range.freq[c].m = (2412 + 5 * c) * 100000;
    range.freq[c].e = 1;
  }
  range.scan_capa = IW_SCAN_CAPA_ESSID | IW_SCAN_CAPA_CHANNEL;
  range.enc_capa =
      IW_ENC_CAPA_WPA | IW_ENC_CAPA_WPA2 | IW_ENC_CAPA_CIPHER_TKIP | IW_ENC_CAPA_CIPHER_CCMP;
  // Drivers older than version 16 used a different layout; wireless-tools
  // recognises a short (pre-version-11) record by its length and takes it as
  // version 9, which is what a caller that needs 14 or more must refuse.
  size_t len = we >= 16 ? sizeof range : 200;
  // Length is checked before the pointer, so a caller can pass length 0 and no buffer and learn
  // the size from the E2BIG answer.
  if (wrq->u.data.length < len) {
    wrq->u.data.length = static_cast<__u16>(len);
    return error(E2BIG);
  }
  if (!wrq->u.data.pointer) return error(EFAULT);
  memcpy(wrq->u.data.pointer, &range, len);
  wrq->u.data.length = static_cast<__u16>(len);
  wrq->u.data.flags = 0;
  return ok();
}

Answer scan_results(struct iwreq *wrq, const Radio &r) {
  size_t cap = wrq->u.data.length;
  if (cap > 0 && !wrq->u.data.pointer) return error(EFAULT);
  bool truncated = false;
  std::vector<uint8_t> reply;
  try {
    reply = build_scan_reply(r, cap, &truncated);
  } catch (...) {
    return error(ENOMEM);
  }
  // A cut reply is an error only on radios with overflow_e2big. There it is built again at
  // kScanReplyMax just to report the length needed, and the buffer stays unwritten; other radios
  // return the shortened reply as a success.
  if (truncated && r.overflow_e2big) {
    bool t2;
    size_t full = build_scan_reply(r, kScanReplyMax, &t2).size();
    wrq->u.data.length = static_cast<__u16>(full);
    return error(E2BIG);
  }
  // The pointer may be null when the caller's length was 0, so an empty reply skips the copy.
  if (!reply.empty()) memcpy(wrq->u.data.pointer, reply.data(), reply.size());
  wrq->u.data.length = static_cast<__u16>(reply.size());
  return ok();
}

}  // namespace

// Keep this list in step with the switch in wext_answer: a request named only here would reach its
// default and be passed to the kernel.
bool wext_handles(unsigned long req) {
  switch (req) {
    case kReqGetName:
    case kReqGetRange:
    case kReqSetScan:
    case kReqScanResults:
      return true;
    default:
      return false;
  }
}

Answer wext_answer(const Model &m, unsigned long req, void *arg, const char *name) {
  const Radio *radio = nullptr;
  int we = 0;
  if (!wireless_iface(m, name, &radio, &we)) return kPass;
  auto *wrq = static_cast<struct iwreq *>(arg);
  switch (req) {
    case kReqGetName:
      memset(wrq->u.name, 0, sizeof wrq->u.name);
      strcpy(wrq->u.name, "IEEE 802.11");
      return ok();
    case kReqGetRange:
      return get_range(wrq, we);
    case kReqSetScan:
      // Nothing is started or remembered: the results request builds its reply from the model
      // whether or not a scan was asked for.
      return ok();
    case kReqScanResults:
      return radio ? scan_results(wrq, *radio) : error(ENODEV);
    default:
      return kPass;
  }
}

}  // namespace simap
