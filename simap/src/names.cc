// Names of socket requests and errno values as a model's faults write them.
#include "names.h"

#include <cerrno>
#include <cstdlib>
#include <string>

#include "simap/records.h"

namespace simap {

// Turns the text a fault uses for a request or an errno into its number. Both functions search a
// fixed table by exact, case-sensitive match and write out only on success. Requests may also be
// written as numbers, while errno names have no such fallback.
bool request_from_name(std::string_view name, unsigned long &out) {
  static const struct {
    const char *name;
    unsigned long req;
  } names[] = {
      {"SIOCGIWNAME", kReqGetName},
      {"SIOCGIWRANGE", kReqGetRange},
      {"SIOCSIWSCAN", kReqSetScan},
      {"SCAN_RESULTS", kReqScanResults},
      {"GETPARAM", kReqGetParam},
      {"ATH_IOCTL_GETPARAM", kReqGetParam},
      {"IEEE80211_IOCTL_GETPARAM", kReqGetParam},
      {"SIOCG80211STATS", kReqVapStats},
      {"STA_STATS", kReqStaStats},
      {"IEEE80211_IOCTL_STA_STATS", kReqStaStats},
      {"STA_LIST", kReqStaList},
      {"SIGNAL_HISTORY", kReqSignalHistory},
      {"SIOCGATHPHYSTATS", kReqPhyStats},
      {"SIOCGATHSTATS", kReqAthStats},
      {"SIOCGIFHWADDR", kReqHwAddr},
      {"SWITCH_GET", kReqSwitchGet},
      {"SWITCH_SET", kReqSwitchSet},
      {"PEER_STATS", kReqPeerStats},
      {"SIOCGIFMTU", 0x8921},
      {"SIOCGIFFLAGS", 0x8913},
  };
  for (const auto &n : names) {
    if (name == n.name) {
      out = n.req;
      return true;
    }
  }
  // strtoul needs a terminated string, which a string_view does not promise.
  std::string s(name);
  // strtoul would accept a minus sign and return the negated value as unsigned, so it is refused
  // first.
  if (s.empty() || s[0] == '-') return false;
  char *end = nullptr;
  errno = 0;
  // Base 0 lets the prefix choose: "0x8B01" is hexadecimal, "35585" decimal, and a leading 0 means
  // octal.
  unsigned long v = std::strtoul(s.c_str(), &end, 0);
  // Refuses overflow, trailing text and values beyond 32 bits.
  if (errno != 0 || *end != '\0' || v > 0xFFFFFFFFul) return false;
  out = v;
  return true;
}

bool errno_from_name(std::string_view name, int &out) {
  static const struct {
    const char *name;
    int err;
  } names[] = {
      {"EPERM", EPERM},   {"EIO", EIO},           {"EBUSY", EBUSY},
      {"EINVAL", EINVAL}, {"ENODEV", ENODEV},     {"EOPNOTSUPP", EOPNOTSUPP},
      {"E2BIG", E2BIG},   {"EAGAIN", EAGAIN},     {"ENOMEM", ENOMEM},
      {"EFAULT", EFAULT}, {"ENOSYS", ENOSYS},     {"ETIMEDOUT", ETIMEDOUT},
      {"ENOTTY", ENOTTY}, {"ENETDOWN", ENETDOWN}, {"EACCES", EACCES},
      {"EINTR", EINTR},   {"ENXIO", ENXIO},       {"ENOSPC", ENOSPC},
      {"ENOENT", ENOENT},
  };
  for (const auto &n : names) {
    if (name == n.name) {
      out = n.err;
      return true;
    }
  }
  return false;
}

}  // namespace simap
