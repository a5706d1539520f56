// The Ethernet switch ports through the switch driver's two private
// requests, each carrying a 356-byte command buffer.
#include <linux/sockios.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "interface/interface_internal.h"

namespace {

// Sub-commands; the upper half is the request code that carries them.
constexpr uint32_t kCmdPacketFlag = 0x89F40001;
constexpr uint32_t kCmdAddPortVlan = 0x89F40002;
constexpr uint32_t kCmdDelPortVlan = 0x89F40003;
constexpr uint32_t kCmdPortMode = 0x89F40004;
constexpr uint32_t kCmdDefaultVlan = 0x89F40005;
constexpr uint32_t kCmdStartPortVlan = 0x89F40006;
constexpr uint32_t kCmdStopPortVlan = 0x89F40007;
constexpr uint32_t kCmdIgmpSnooping = 0x89F40008;
constexpr uint32_t kCmdLinkInfo = 0x89F40009;
constexpr uint32_t kCmdAddArl = 0x89F4000A;
constexpr uint32_t kCmdDelArl = 0x89F4000B;
constexpr uint32_t kCmdPortStats = 0x89F30005;
constexpr uint32_t kCmdPortLinkStatus = 0x89F30007;

// The VLAN number takes 12 bits, 16 to 27, of the argument word; the low half is left for the
// port.
constexpr uint32_t kVidMask = 0x0FFF0000;
constexpr uint32_t kModeMask = 0x000F0000;
constexpr uint32_t kModePortMask = 7;
constexpr uint32_t kDefaultVlanPortMask = 0x1FF;
constexpr uint32_t kIgmpUnitMask = 0x1F;
constexpr int kIgmpEnableShift = 7;
constexpr int kPortMaskPorts = 32;
// Bits 16-17 of the link information: the link speed code.
constexpr int kLinkSpeedShift = 16;
constexpr uint32_t kLinkSpeedBits = 3;
constexpr int kLanPort = 1;
constexpr int kWanPort = 0;

// A port outside 0 to 31 gives an empty mask, because shifting a 32-bit value by 32 or more, or by
// a negative count, is undefined. Port 3 gives 0x8.
uint32_t portMask(int port) {
  return port >= 0 && port < kPortMaskPorts ? 1U << port : 0;
}

// The number is cut to 12 bits without an error: 100 gives 0x00640000, and 4097 gives the same
// word as 1.
uint32_t vidWord(int vid) {
  return (static_cast<uint32_t>(vid) << 16) & kVidMask;
}

// For commands that need nothing back from the driver beyond success or refusal.
int setCommand(const char *name, uint32_t cmd, uint32_t arg) {
  return interfaceSwitchCommand(name, cmd, arg, nullptr, nullptr, nullptr);
}

}  // namespace

int interfaceSwitchCommand(const char *name, uint32_t cmd, uint32_t arg, const InterfaceArl *arl,
                           unsigned char *reply, uint32_t *answer) {
  if (!interfaceNameOk(name)) return -1;
  unsigned char buf[INTERFACE_SWITCH_CMD_BYTES];
  // Bytes that no field below fills must reach the driver as 0, among them the two after the
  // hardware address and the word after the port mask.
  memset(buf, 0, sizeof buf);
  memcpy(buf + kSwitchCmdAt, &cmd, sizeof cmd);
  // The request code is taken from the command itself, so 0x89F40002 travels with request 0x89F4
  // and the two cannot disagree.
  unsigned long request = cmd >> 16;
  if (request == kSwitchReqGet) {
    // In this family the argument is a 16-bit port number at byte 22. That place lies inside the
    // address record (bytes 20 to 25), so a command of this family must not be given a record as
    // well; the callers here pass null.
    auto port = static_cast<uint16_t>(arg);
    memcpy(buf + kSwitchPortAt, &port, sizeof port);
  } else {
    memcpy(buf + kSwitchWordAt, &arg, sizeof arg);
  }
  // A record whose mac is null counts as no record, and its port mask is then ignored too.
  if (arl && arl->mac) {
    memcpy(buf + kSwitchArlAt, arl->mac, ETH_ALEN);
    memcpy(buf + kSwitchArlMaskAt, &arl->portMask, sizeof arl->portMask);
  }
  struct ifreq ifr;
  interfaceRequestInit(&ifr, name);
  // The driver reads and fills buf through this pointer, so buf must stay alive until the request
  // returns.
  ifr.ifr_data = reinterpret_cast<char *>(buf);
  // On refusal neither reply nor answer is written.
  if (interfaceRequestOnce(request, &ifr) != 0) return -1;
  if (reply) memcpy(reply, buf, sizeof buf);
  // The driver may answer in the data word of the interface request itself.
  if (answer) memcpy(answer, &ifr.ifr_ifru, sizeof *answer);
  return 0;
}

// Port numbers map to themselves, so the callers' test for a negative result is in effect a check
// of the port they were given.
int interfaceEthernetPortMapping(int port) {
  return port;
}

int interfaceEthernetPortUnMap(int port) {
  return port;
}

int interfaceSetPacketFlag(const char *name, int flag) {
  if (flag != 0 && flag != 1) return -1;
  return setCommand(name, kCmdPacketFlag, static_cast<uint32_t>(flag));
}

// The port goes in as a bit mask below the VLAN number: port 3 and VLAN 100 make 0x00640008.
int interfaceAddPortVlan(const char *name, int port, int vid) {
  int p = interfaceEthernetPortMapping(port);
  if (p < 0) return -1;
  return setCommand(name, kCmdAddPortVlan, vidWord(vid) | portMask(p));
}

int interfaceDelPortVlan(const char *name, int port, int vid) {
  int p = interfaceEthernetPortMapping(port);
  if (p < 0) return -1;
  return setCommand(name, kCmdDelPortVlan, vidWord(vid) | portMask(p));
}

int interfaceSetPortMode(const char *name, int port, int mode) {
  int p = interfaceEthernetPortMapping(port);
  if (p < 0) return -1;
  // Here the low bits hold the port number itself, not a mask: mode 2 on port 4 makes 0x00020004.
  // Only four bits of mode and three of the port are kept, so port 9 would select 1.
  uint32_t arg = ((static_cast<uint32_t>(mode) << 16) & kModeMask) |
                 (static_cast<uint32_t>(p) & kModePortMask);
  return setCommand(name, kCmdPortMode, arg);
}

int interfaceSetDefaultVlanID(const char *name, int port, int vid) {
  int p = interfaceEthernetPortMapping(port);
  if (p < 0) return -1;
  // Unlike adding a port to a VLAN, this sends the port as a number: port 3 and VLAN 100 make
  // 0x00640003.
  return setCommand(name, kCmdDefaultVlan,
                    vidWord(vid) | (static_cast<uint32_t>(p) & kDefaultVlanPortMask));
}

int interfaceStartPortVlan(const char *name) {
  return setCommand(name, kCmdStartPortVlan, 0);
}

int interfaceStopPortVlan(const char *name) {
  return setCommand(name, kCmdStopPortVlan, 0);
}

int interfaceIgmpSnoopingSet(int number, int enable) {
  if (enable != 0 && enable != 1) return -1;
  // The number fills bits 0 to 4 and the switch bit 7, so number 2 enabled makes 0x82 and disabled
  // 0x02.
  uint32_t arg = (static_cast<uint32_t>(number) & kIgmpUnitMask) |
                 (static_cast<uint32_t>(enable) << kIgmpEnableShift);
  return setCommand(INTERFACE_SWITCH_DEFAULT_IFNAME, kCmdIgmpSnooping, arg);
}

int interfaceGetLinkInformation(const char *name, uint32_t *out, int port) {
  if (!out) return -1;
  int p = interfaceEthernetPortMapping(port);
  if (p < 0) return -1;
  // The driver's word is collected in a local first, so the caller's value survives a failure.
  uint32_t answer = 0;
  if (interfaceSwitchCommand(name, kCmdLinkInfo, static_cast<uint32_t>(p), nullptr, nullptr,
                             &answer) != 0)
    return -1;
  *out = answer;
  return 0;
}

int interfaceAddARL(const char *name, struct ether_addr mac, int port) {
  int p = interfaceEthernetPortMapping(port);
  if (p < 0) return -1;
  // The record only points at the address bytes. They belong to the by-value parameter mac, which
  // outlives the call below.
  InterfaceArl arl{mac.ether_addr_octet, portMask(p)};
  return interfaceSwitchCommand(name, kCmdAddArl, 0, &arl, nullptr, nullptr);
}

int interfaceDelARL(const char *name, struct ether_addr mac) {
  // Deletion is by address alone; the port mask is sent as 0.
  InterfaceArl arl{mac.ether_addr_octet, 0};
  return interfaceSwitchCommand(name, kCmdDelArl, 0, &arl, nullptr, nullptr);
}

int interfaceGetPortLinkStatus(const char *name, int port) {
  int p = interfaceEthernetPortMapping(port);
  if (p < 0) return -1;
  unsigned char reply[INTERFACE_SWITCH_CMD_BYTES];
  if (interfaceSwitchCommand(name, kCmdPortLinkStatus, static_cast<uint32_t>(p), nullptr, reply,
                             nullptr) != 0)
    return -1;
  int32_t word;
  // The status comes from the command buffer, at the offset where the other family carries its
  // argument, and is returned as the driver left it, without reducing it to 0 or 1.
  memcpy(&word, reply + kSwitchWordAt, sizeof word);
  return word;
}

int interfaceGetStatsByPort(const char *name, int port, interface_stats *stats) {
  if (!stats) return -1;
  int p = interfaceEthernetPortMapping(port);
  if (p < 0) return -1;
  unsigned char reply[INTERFACE_SWITCH_CMD_BYTES];
  if (interfaceSwitchCommand(name, kCmdPortStats, static_cast<uint32_t>(p), nullptr, reply,
                             nullptr) != 0)
    return -1;
  // Reached only with a filled reply, so stats is untouched when the command fails.
  interfacePortStatsFromBuffer(reply, stats);
  return 0;
}

int interfaceGetLanLinkSpeed(const char *name) {
  uint32_t info = 0;
  if (interfaceGetLinkInformation(name, &info, kLanPort) != 0) return -1;
  // The result is the driver's two-bit code, 0 to 3, not a rate in Mb/s: link information
  // 0x00020001 gives 2.
  return static_cast<int>((info >> kLinkSpeedShift) & kLinkSpeedBits);
}

// This hands out the whole link information word of port 0, not just the speed bits; a null out is
// refused by the function called.
int interfaceGetWanLinkStats(const char *name, uint32_t *out) {
  return interfaceGetLinkInformation(name, out, kWanPort);
}

int interfaceArlFlush(void) {
  return -1;
}

int interfaceGetPlcPort(void) {
  return -1;
}
