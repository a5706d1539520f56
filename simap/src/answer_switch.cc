// Answers of the Ethernet switch driver on the model's switch interface:
// its two private request families (0x89F3 reads, 0x89F4 settings) and the
// ethtool link-settings request.
//
// Command buffer (356 bytes, reached through the interface request's data
// pointer): 0 u32 sub-command, 20 address-table record (6-byte address,
// 2 bytes 0, u32 port mask), 22 u16 port number (reads), 32 u32 argument
// word (settings) or result word (reads). The link-information command
// answers in the data word of the interface request itself.
#include <errno.h>
#include <fcntl.h>
#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <stdio.h>
#include <string.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "answers.h"
#include "simap/records.h"

namespace simap {
namespace {

constexpr size_t kCmdAt = 0;
constexpr size_t kArlAt = 20;
constexpr size_t kArlMaskAt = 28;
constexpr size_t kPortAt = 22;
constexpr size_t kWordAt = 32;
// Counters of the port statistics command start after the result word.
constexpr size_t kCountersAt = 36;

constexpr uint32_t kCmdLinkInfo = 0x89F40009;
constexpr uint32_t kCmdAddArl = 0x89F4000A;
constexpr uint32_t kCmdDelArl = 0x89F4000B;
constexpr uint32_t kCmdLastSet = 0x89F4000B;
constexpr uint32_t kCmdPortStats = 0x89F30005;
constexpr uint32_t kCmdPortLinkStatus = 0x89F30007;

uint32_t get32(const uint8_t *b, size_t at) {
  uint32_t v;
  memcpy(&v, b + at, sizeof v);
  return v;
}

void put32(uint8_t *b, size_t at, uint32_t v) {
  memcpy(b + at, &v, sizeof v);
}

const SwitchPort *find_port(const Switch &sw, uint32_t port) {
  for (const SwitchPort &p : sw.ports)
    if (p.port == port) return &p;
  return nullptr;
}

int open_state(const char *state, const char *file, int flags) {
  if (!state || !*state) return -1;
  char path[4096];
  int n = snprintf(path, sizeof path, "%s/%s", state, file);
  if (n < 0 || static_cast<size_t>(n) >= sizeof path) return -1;
  return static_cast<int>(syscall(SYS_openat, AT_FDCWD, path, flags | O_CLOEXEC, 0600));
}

// One line per accepted command: "IFNAME CMD WORD" (WORD: the argument
// word, or the port of a read), with "MAC MASK" after it for the
// address-table commands.
void log_command(const char *state, const char *ifname, uint32_t cmd, const uint8_t *buf) {
  int fd = open_state(state, "switch_requests", O_WRONLY | O_CREAT | O_APPEND);
  if (fd < 0) return;
  uint16_t port;
  memcpy(&port, buf + kPortAt, sizeof port);
  uint32_t word = (cmd >> 16) == kReqSwitchGet ? port : get32(buf, kWordAt);
  // The interface name has at most 15 characters: the line fits.
  char line[128];
  const uint8_t *a = buf + kArlAt;
  int n =
      cmd == kCmdAddArl || cmd == kCmdDelArl
          ? snprintf(line, sizeof line, "%s 0x%08x 0x%08x %02x:%02x:%02x:%02x:%02x:%02x 0x%08x\n",
                     ifname, cmd, word, a[0], a[1], a[2], a[3], a[4], a[5], get32(buf, kArlMaskAt))
          : snprintf(line, sizeof line, "%s 0x%08x 0x%08x\n", ifname, cmd, word);
  if (n < 0 || static_cast<size_t>(n) >= sizeof line) n = 0;
  ssize_t w = write(fd, line, static_cast<size_t>(n));
  (void)w;
  close(fd);
}

Answer switch_command(const Switch &sw, const char *ifname, unsigned long req, struct ifreq *ifr,
                      const char *state) {
  auto *buf = reinterpret_cast<uint8_t *>(ifr->ifr_data);
  if (!buf) return error(EFAULT);
  uint32_t cmd = get32(buf, kCmdAt);
  if ((cmd >> 16) != req) return error(EINVAL);
  if (req == kReqSwitchSet) {
    if ((cmd & 0xFFFF) == 0 || cmd > kCmdLastSet) return error(EOPNOTSUPP);
    if (cmd == kCmdLinkInfo) {
      const SwitchPort *p = find_port(sw, get32(buf, kWordAt));
      if (!p) return error(EINVAL);
      memcpy(&ifr->ifr_ifru, &p->link_info, sizeof p->link_info);
    }
  } else {
    if (cmd != kCmdPortStats && cmd != kCmdPortLinkStatus) return error(EOPNOTSUPP);
    uint16_t port;
    memcpy(&port, buf + kPortAt, sizeof port);
    const SwitchPort *p = find_port(sw, port);
    if (!p) return error(EINVAL);
    if (cmd == kCmdPortLinkStatus) {
      put32(buf, kWordAt, p->link_status);
    } else {
      memset(buf + kCountersAt, 0, kSwitchBufSize - kCountersAt);
      p->stats.apply(buf, kSwitchBufSize);
    }
  }
  log_command(state, ifname, cmd, buf);
  return ok();
}

// The link settings: written ones from the state directory, else the
// model's.
struct ethtool_cmd read_settings(const Switch &sw, const char *ifname, const char *state) {
  struct ethtool_cmd e;
  memset(&e, 0, sizeof e);
  char file[64];
  (void)snprintf(file, sizeof file, "ethtool-%s", ifname);
  int fd = open_state(state, file, O_RDONLY);
  if (fd >= 0) {
    ssize_t n = read(fd, &e, sizeof e);
    close(fd);
    if (n == static_cast<ssize_t>(sizeof e)) return e;
    memset(&e, 0, sizeof e);
  }
  e.supported = sw.ethtool.supported;
  e.advertising = sw.ethtool.advertising;
  ethtool_cmd_speed_set(&e, sw.ethtool.speed);
  e.duplex = sw.ethtool.duplex;
  e.autoneg = sw.ethtool.autoneg;
  e.port = PORT_TP;
  return e;
}

Answer ethtool_request(const Switch &sw, const char *ifname, struct ifreq *ifr, const char *state) {
  auto *user = reinterpret_cast<struct ethtool_cmd *>(ifr->ifr_data);
  if (!user) return error(EFAULT);
  uint32_t cmd;
  memcpy(&cmd, user, sizeof cmd);
  if (cmd != ETHTOOL_GSET && cmd != ETHTOOL_SSET) return kPass;
  struct ethtool_cmd now = read_settings(sw, ifname, state);
  if (cmd == ETHTOOL_GSET) {
    now.cmd = ETHTOOL_GSET;
    memcpy(user, &now, sizeof now);
    return ok();
  }
  struct ethtool_cmd want;
  memcpy(&want, user, sizeof want);
  if (want.duplex != DUPLEX_HALF && want.duplex != DUPLEX_FULL) return error(EINVAL);
  now.advertising = want.advertising;
  now.duplex = want.duplex;
  now.autoneg = want.autoneg;
  ethtool_cmd_speed_set(&now, ethtool_cmd_speed(&want));
  char file[64];
  (void)snprintf(file, sizeof file, "ethtool-%s", ifname);
  int fd = open_state(state, file, O_WRONLY | O_CREAT | O_TRUNC);
  if (fd >= 0) {
    ssize_t w = write(fd, &now, sizeof now);
    (void)w;
    close(fd);
  }
  return ok();
}

}  // namespace

bool switch_handles(unsigned long req) {
  return req == kReqSwitchGet || req == kReqSwitchSet || req == SIOCETHTOOL;
}

Answer switch_answer(const Model &m, unsigned long req, void *arg, const char *name,
                     const char *state) {
  if (!m.sw || !switch_handles(req) || m.sw->iface != name) return kPass;
  auto *ifr = static_cast<struct ifreq *>(arg);
  if (req == SIOCETHTOOL) return ethtool_request(*m.sw, name, ifr, state);
  return switch_command(*m.sw, name, req, ifr, state);
}

}  // namespace simap
