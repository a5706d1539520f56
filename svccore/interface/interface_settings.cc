// Interface settings by name through the kernel's standard interface
// requests: flags, MTU, IPv4 address and netmask, hardware address, the
// ethtool duplex setting, and host name resolution.
#include <arpa/inet.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <netdb.h>
#include <netinet/in.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "interface/interface_internal.h"

namespace {

// Flag bits written by interfaceControlByName.
constexpr short kFlagUp = 0x01;
// Both bits at once (0x01 | 0x40), for bringing an interface up; taking it down clears 0x01 alone.
constexpr short kFlagUpRunning = 0x41;
constexpr short kFlagRunning = 0x40;
// Link modes advertised when only the duplex is reset: every 10, 100 and
// 1000 Mb/s mode and 10 Gb/s full duplex.
constexpr uint32_t kAdvertiseAllModes = 0x103F;

// Reads the flags and writes them back through change(); nothing is
// written when the read fails.
template <typename Change>
int flagsUpdate(const char *name, Change change) {
  if (!interfaceNameOk(name)) return -1;
  int s = interfaceSocket(SOCK_DGRAM);
  if (s < 0) return -1;
  struct ifreq ifr;
  interfaceRequestInit(&ifr, name);
  int r = ioctl(s, SIOCGIFFLAGS, &ifr);
  if (r == 0) {
    // change() is given the whole flag word as just read, so any bit it leaves alone is written
    // back with its current value.
    ifr.ifr_flags = change(ifr.ifr_flags);
    r = ioctl(s, SIOCSIFFLAGS, &ifr);
  }
  close(s);
  return r < 0 ? -1 : 0;
}

int flagsRead(const char *name) {
  if (!interfaceNameOk(name)) return -1;
  struct ifreq ifr;
  interfaceRequestInit(&ifr, name);
  if (interfaceRequestOnce(SIOCGIFFLAGS, &ifr) != 0) return -1;
  // The flags field is a signed short. Without the unsigned cast a word with its top bit set, such
  // as 0x9043, would come back as -28605, and callers would take it for a failure; with it the
  // result is 36931.
  return static_cast<unsigned short>(ifr.ifr_flags);
}

// Reads a dotted IPv4 text into an IPv4 socket address.
bool dottedToSockaddr(const char *text, struct sockaddr *out) {
  struct sockaddr_in sin;
  memset(&sin, 0, sizeof sin);
  sin.sin_family = AF_INET;
  // inet_aton returns 0 for a text it cannot read, and out is then left unwritten. It also takes
  // shortened forms, so "10.1" is read as 10.0.0.1.
  if (inet_aton(text, &sin.sin_addr) == 0) return false;
  memcpy(out, &sin, sizeof sin);
  return true;
}

}  // namespace

// SOCK_CLOEXEC keeps the descriptor out of programs started meanwhile, such as those of
// interfaceChildStart.
int interfaceSocket(int type) {
  return socket(AF_INET, type | SOCK_CLOEXEC, 0);
}

// Zeroing comes first because strncpy adds no terminator to a name of 15 or more characters; the
// last byte of ifr_name then stays 0 from the memset.
void interfaceRequestInit(struct ifreq *ifr, const char *name) {
  memset(ifr, 0, sizeof *ifr);
  strncpy(ifr->ifr_name, name, IFNAMSIZ - 1);
}

// The request is input and output at once: the caller fills its fields beforehand and may read the
// kernel's answer from the same structure, but only after a result of 0.
int interfaceRequestOnce(unsigned long request, struct ifreq *ifr) {
  int s = interfaceSocket(SOCK_DGRAM);
  if (s < 0) return -1;
  int r = ioctl(s, request, ifr);
  close(s);
  return r < 0 ? -1 : 0;
}

int interfaceSetMTUByName(const char *name, int mtu) {
  if (!interfaceNameOk(name)) return -1;
  struct ifreq ifr;
  interfaceRequestInit(&ifr, name);
  ifr.ifr_mtu = mtu;
  return interfaceRequestOnce(SIOCSIFMTU, &ifr);
}

int interfaceControlByName(const char *name, int up) {
  return flagsUpdate(name, [up](short f) {
    // Going down leaves the running bit as it was: 0x1043 becomes 0x1042, while going up turns
    // 0x1002 into 0x1043.
    return static_cast<short>(up ? (f | kFlagUpRunning) : (f & ~kFlagUp));
  });
}

// Bits can only be added here, since they are or-ed into the current flags; the cast keeps the low
// 16 bits of the result.
int interfaceSetIFFlag(const char *name, int bits) {
  return flagsUpdate(name, [bits](short f) { return static_cast<short>(f | bits); });
}

// Three results are possible: 1 for up, 0 for down and -1 when the flags could not be read, so a
// plain truth test would count a failure as up.
int interfaceGetStatusByName(const char *name) {
  int f = flagsRead(name);
  return f < 0 ? -1 : (f & kFlagUp) != 0;
}

int interfaceGetLinkOnOffByName(const char *name) {
  int f = flagsRead(name);
  return f < 0 ? -1 : (f & kFlagRunning) != 0;
}

int interfaceGetIPAddressByName(const char *name, struct sockaddr *out) {
  if (!interfaceNameOk(name) || !out) return -1;
  struct ifreq ifr;
  interfaceRequestInit(&ifr, name);
  if (interfaceRequestOnce(SIOCGIFADDR, &ifr) != 0) return -1;
  memcpy(out, &ifr.ifr_addr, sizeof ifr.ifr_addr);
  return 0;
}

// The netmask is optional: null or an empty text sends the address request alone.
int interfaceSetIPAddressByName(const char *name, const char *address, const char *netmask) {
  if (!interfaceNameOk(name) || !address || !*address) return -1;
  bool withMask = netmask && *netmask;
  struct ifreq addrReq;
  struct ifreq maskReq;
  interfaceRequestInit(&addrReq, name);
  interfaceRequestInit(&maskReq, name);
  // Both texts are read before anything changes, so a bad netmask text
  // leaves the old address in place.
  if (!dottedToSockaddr(address, &addrReq.ifr_addr)) return -1;
  if (withMask && !dottedToSockaddr(netmask, &maskReq.ifr_netmask)) return -1;
  int s = interfaceSocket(SOCK_DGRAM);
  if (s < 0) return -1;
  // The address goes first because the kernel gives a newly set address a default mask, which
  // would replace one set earlier. When the mask request then fails, the result is -1 although the
  // new address is already in place.
  int r = ioctl(s, SIOCSIFADDR, &addrReq);
  if (r == 0 && withMask) r = ioctl(s, SIOCSIFNETMASK, &maskReq);
  close(s);
  return r < 0 ? -1 : 0;
}

int interfaceGetNetmaskByName(const char *name, uint32_t *out) {
  if (!interfaceNameOk(name) || !out) return -1;
  struct ifreq ifr;
  interfaceRequestInit(&ifr, name);
  if (interfaceRequestOnce(SIOCGIFNETMASK, &ifr) != 0) return -1;
  struct sockaddr_in sin;
  memcpy(&sin, &ifr.ifr_netmask, sizeof sin);
  *out = sin.sin_addr.s_addr;
  return 0;
}

int interfaceGetMACAddressForInterface(const char *name, unsigned char *out) {
  if (!interfaceNameOk(name) || !out) return -1;
  struct ifreq ifr;
  interfaceRequestInit(&ifr, name);
  if (interfaceRequestOnce(SIOCGIFHWADDR, &ifr) != 0) return -1;
  // These are six raw bytes without a terminator, so out needs room for ETH_ALEN bytes.
  memcpy(out, ifr.ifr_hwaddr.sa_data, ETH_ALEN);
  return 0;
}

// The full text takes 18 bytes with its terminator. A smaller size gets a cut but terminated text,
// still with result 0: size 9 yields only the first three bytes, as in "00:11:22".
int interfaceGetMACAddressByName(const char *name, char *buffer, int size) {
  if (!buffer || size <= 0) return -1;
  unsigned char a[ETH_ALEN];
  if (interfaceGetMACAddressForInterface(name, a) != 0) return -1;
  (void)snprintf(buffer, static_cast<size_t>(size), "%.2x:%.2x:%.2x:%.2x:%.2x:%.2x", a[0], a[1],
                 a[2], a[3], a[4], a[5]);
  return 0;
}

int interfaceSetDuplex(const char *name, int duplex, uint32_t advertise) {
  if (!interfaceNameOk(name)) return -1;
  int s = interfaceSocket(SOCK_DGRAM);
  if (s < 0) return -1;
  struct ethtool_cmd ecmd;
  memset(&ecmd, 0, sizeof ecmd);
  // The current settings are read first, so that the later write sends back speed, port and the
  // other fields unchanged.
  ecmd.cmd = ETHTOOL_GSET;
  struct ifreq ifr;
  interfaceRequestInit(&ifr, name);
  ifr.ifr_data = reinterpret_cast<char *>(&ecmd);
  int r = ioctl(s, SIOCETHTOOL, &ifr);
  if (r == 0) {
    // A nonzero duplex is written together with the caller's advertise mask. Zero ignores
    // advertise, keeps the duplex value just read and offers the listed modes that the hardware
    // reports as supported.
    if (duplex) {
      ecmd.duplex = static_cast<uint8_t>(duplex);
      ecmd.advertising = advertise;
    } else {
      ecmd.advertising = ecmd.supported & kAdvertiseAllModes;
    }
    // Both requests go through the same ecmd, to which ifr_data still points, so changing the
    // command word is enough to turn the read into a write.
    ecmd.cmd = ETHTOOL_SSET;
    r = ioctl(s, SIOCETHTOOL, &ifr);
  }
  close(s);
  return r < 0 ? -1 : 0;
}

int interfaceHostToIPString(const char *host, char *buffer, int size) {
  if (!host || !buffer || size <= 0) return -1;
  struct addrinfo hints;
  memset(&hints, 0, sizeof hints);
  // Limiting the lookup to IPv4 is what allows the result to be read as a sockaddr_in below.
  hints.ai_family = AF_INET;
  struct addrinfo *res = nullptr;
  if (getaddrinfo(host, nullptr, &hints, &res) != 0) return -1;
  int r = -1;
  if (res && res->ai_addr && res->ai_addrlen >= sizeof(struct sockaddr_in)) {
    struct sockaddr_in sin;
    memcpy(&sin, res->ai_addr, sizeof sin);
    // Only the first address found is used. inet_ntop fails when the text does not fit, giving -1;
    // 16 bytes hold any dotted IPv4 address.
    if (inet_ntop(AF_INET, &sin.sin_addr, buffer, static_cast<socklen_t>(size))) r = 0;
  }
  freeaddrinfo(res);
  return r;
}
