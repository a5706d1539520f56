// The simulated driver's answers, one family of requests per file. The
// preload library checks faults first and then hands a request on a
// modelled interface to the family that handles it.
#ifndef SIMAP_ANSWERS_H
#define SIMAP_ANSWERS_H

#include "model.h"

namespace simap {

// What the simulated driver does with a request: answered (ret, and errno
// err when ret is -1) or passed on to the kernel unchanged.
struct Answer {
  bool handled;
  int ret;
  int err;
};

inline constexpr Answer kPass{false, 0, 0};
inline Answer ok() {
  return Answer{true, 0, 0};
}
inline Answer error(int e) {
  return Answer{true, -1, e};
}

// Wireless Extensions requests and the scan results (answer_wext.cc):
// SIOCGIWNAME, SIOCGIWRANGE, SIOCSIWSCAN and the private scan-results
// request, on radios and VAPs.
bool wext_handles(unsigned long req);
// arg is the caller's request record, name its interface name (NUL-ended).
Answer wext_answer(const Model &m, unsigned long req, void *arg, const char *name);

// Ethernet switch driver requests (answer_switch.cc): the private request
// families 0x89F3 (port link status, port counters) and 0x89F4 (port VLANs,
// modes, address table, IGMP snooping, packet flag, link information), and
// the ethtool link-settings request, on the model's switch interface.
// state is SIMAP_STATE or null: each accepted switch command is appended to
// state/switch_requests, and written link settings are kept in
// state/ethtool-NAME.
bool switch_handles(unsigned long req);
Answer switch_answer(const Model &m, unsigned long req, void *arg, const char *name,
                     const char *state);

// Driver parameters (answer_params.cc): GETPARAM on radios (ids with the
// radio flag) and VAPs, from their params.
bool params_handles(unsigned long req);
Answer params_answer(const Model &m, unsigned long req, void *arg, const char *name);

// Stations of a VAP (answer_stations.cc): the station list, the per-station
// statistics and the signal history.
bool stations_handles(unsigned long req);
Answer stations_answer(const Model &m, unsigned long req, void *arg, const char *name);

// Statistics records (answer_stats.cc): a VAP's 802.11 statistics, a radio's
// PHY statistics (short or long, by its parameter 114) and radio statistics.
bool stats_handles(unsigned long req);
Answer stats_answer(const Model &m, unsigned long req, void *arg, const char *name);

// The per-peer statistics request of the wlanstats stand-in, on a radio
// (answer_peer.cc).
bool peer_handles(unsigned long req);
Answer peer_answer(const Model &m, unsigned long req, void *arg, const char *name);

}  // namespace simap

#endif  // SIMAP_ANSWERS_H
