// The scan-results reply of a radio, built from its neighbours.
#include "scan_reply.h"

#include <cstring>

#include "simap/records.h"

namespace simap {

// Lays a radio's neighbours end to end as scan entries, or copies the model's raw reply when it
// has one. Both paths obey cap after it is lowered to kScanReplyMax, and both report a cut through
// truncated, which may be null.
std::vector<uint8_t> build_scan_reply(const Radio &r, size_t cap, bool *truncated) {
  if (truncated) *truncated = false;
  if (cap > kScanReplyMax) cap = kScanReplyMax;
  std::vector<uint8_t> out;
  if (r.scan_reply) {
    out = *r.scan_reply;
    if (out.size() > cap) {
      out.resize(cap);
      if (truncated) *truncated = true;
    }
    return out;
  }
  for (const Neighbour &n : r.neighbours) {
    size_t natural = kScanEntryFixed + n.ssid.size() + n.ie.size();
    // Rounded up to a multiple of 4, with the padding counted in the entry: 88 + 10 bytes give 98,
    // and (98 + 3) & ~3 is 100.
    size_t len = (natural + 3) & ~static_cast<size_t>(3);
    if (out.size() + len > cap) {
      if (truncated) *truncated = true;
      break;
    }
    ScanEntry e;
    std::memset(&e, 0, sizeof e);
    // An override changes only this field; the bytes still take len, so the next entry's real
    // position does not move.
    e.entry_len = n.entry_len ? *n.entry_len : static_cast<uint16_t>(len);
    e.freq_mhz = n.freq_mhz;
    e.channel = n.channel;
    e.noise = n.noise;
    e.rssi = n.rssi;
    e.beacon_interval = n.beacon_interval;
    e.capinfo = n.capinfo;
    std::memcpy(e.bssid, n.bssid.data(), 6);
    e.ssid_len = static_cast<uint8_t>(n.ssid.size());
    e.opmode = n.opmode;
    e.phymode = n.phymode;
    e.age_ms = n.age_ms;
    e.enc_code = n.enc_code;
    size_t at = out.size();
    out.resize(at + len, 0);
    std::memcpy(out.data() + at, &e, sizeof e);
    if (!n.ssid.empty())
      std::memcpy(out.data() + at + kScanEntryFixed, n.ssid.data(), n.ssid.size());
    if (!n.ie.empty()) {
      std::memcpy(out.data() + at + kScanEntryFixed + n.ssid.size(), n.ie.data(), n.ie.size());
    }
  }
  return out;
}

}  // namespace simap
