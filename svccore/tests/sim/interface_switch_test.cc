// The switch-port and ethtool helpers through the simulated switch driver
// (simap-run with models/switch.json): the command word of every
// sub-command as the driver received it (the simulator logs each accepted
// command in $SIMAP_STATE/switch_requests), the driver's answers, and the
// link settings it keeps.
#include <gtest/gtest.h>

#include <linux/ethtool.h>
#include <linux/sockios.h>
#include <net/if.h>
#include <netinet/ether.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <functional>
#include <string>

#include "apfw_read.h"
#include "svccore.h"

namespace {

// Calls the switch-port and ethtool helpers and judges them from two sides: the value or record
// they give back, and the state the simulated driver keeps. Commands are seen through the log file
// under $SIMAP_STATE, which is read afresh for each look. The tests never clear that log, so they
// compare either its last line or a copy of the whole text taken earlier. Link settings are read
// back with a separate ioctl, so a helper is not checked by itself. Without the variable the log
// reads as empty and the fixture skips the test.
std::string requestLog() {
  const char *state = getenv("SIMAP_STATE");
  std::string s;
  if (state) read_file(std::string(state) + "/switch_requests", &s);
  return s;
}

// The last command the driver accepted, without its newline.
std::string lastRequest() {
  std::string s = requestLog();
  if (s.empty()) return "<none>";
  // Dropping the final newline first makes the search below find the one before the last line:
  // "a\nb\n" becomes "a\nb" and yields "b". With a single command there is no newline left and the
  // whole text is returned.
  s.pop_back();
  size_t nl = s.rfind('\n');
  return nl == std::string::npos ? s : s.substr(nl + 1);
}

// The parse result is not checked, so the text must be a well-formed address. The _r form fills
// the local struct instead of a static buffer shared between calls.
struct ether_addr mac(const char *text) {
  struct ether_addr a;
  memset(&a, 0, sizeof a);
  ether_aton_r(text, &a);
  return a;
}

class Switch : public ::testing::Test {
 protected:
  void SetUp() override {
    // A skip raised in SetUp also keeps the test body from running, so no helper is called outside
    // the simulator.
    if (!getenv("SIMAP_STATE")) GTEST_SKIP() << "needs the namespace of simap-run";
  }
};

TEST_F(Switch, CommandWordsAsTheDriverReceivesThem) {
  // The last word packs two fields. VLAN 100 is 0x64 in the upper half and port 3 is the mask bit
  // 1 << 3, giving 0x00640008. VLAN 4095 with port 31 gives 0x0fff0000 | 0x80000000 = 0x8fff0000.
  // In the mode rows 9 AND 7 is port 1, and for IGMP snooping 0x25 AND 0x1F is 5, with 0x80 added
  // for "on".
  struct {
    const char *call;
    // Has to return 0 on success, because the loop applies one check to all rows. The link status
    // row therefore turns its expected answer 0x102 into 0.
    std::function<int()> f;
    const char *received;
  } cases[] = {
      {"packet flag 1", [] { return interfaceSetPacketFlag("eth0", 1); },
       "eth0 0x89f40001 0x00000001"},
      {"packet flag 0", [] { return interfaceSetPacketFlag("eth0", 0); },
       "eth0 0x89f40001 0x00000000"},
      {"add port 3 to VLAN 100", [] { return interfaceAddPortVlan("eth0", 3, 100); },
       "eth0 0x89f40002 0x00640008"},
      {"port 40 has no mask bit", [] { return interfaceAddPortVlan("eth0", 40, 100); },
       "eth0 0x89f40002 0x00640000"},
      {"port 31, VLAN 4095", [] { return interfaceAddPortVlan("eth0", 31, 4095); },
       "eth0 0x89f40002 0x8fff0000"},
      {"VLAN 4096 keeps 12 bits", [] { return interfaceAddPortVlan("eth0", 0, 4096); },
       "eth0 0x89f40002 0x00000001"},
      {"remove port 3 from VLAN 100", [] { return interfaceDelPortVlan("eth0", 3, 100); },
       "eth0 0x89f40003 0x00640008"},
      {"port mode, port 9 AND 7", [] { return interfaceSetPortMode("eth0", 9, 2); },
       "eth0 0x89f40004 0x00020001"},
      {"port mode keeps 4 bits", [] { return interfaceSetPortMode("eth0", 2, 0x1F); },
       "eth0 0x89f40004 0x000f0002"},
      {"default VLAN, port AND 0x1FF", [] { return interfaceSetDefaultVlanID("eth0", 0x201, 7); },
       "eth0 0x89f40005 0x00070001"},
      {"start port VLANs", [] { return interfaceStartPortVlan("eth0"); },
       "eth0 0x89f40006 0x00000000"},
      {"stop port VLANs", [] { return interfaceStopPortVlan("eth0"); },
       "eth0 0x89f40007 0x00000000"},
      {"IGMP snooping, unit AND 0x1F", [] { return interfaceIgmpSnoopingSet(0x25, 1); },
       "eth0 0x89f40008 0x00000085"},
      {"IGMP snooping off", [] { return interfaceIgmpSnoopingSet(3, 0); },
       "eth0 0x89f40008 0x00000003"},
      {"address-table entry for port 5",
       [] { return interfaceAddARL("eth0", mac("02:11:22:33:44:55"), 5); },
       "eth0 0x89f4000a 0x00000000 02:11:22:33:44:55 0x00000020"},
      {"address-table entry for port 32",
       [] { return interfaceAddARL("eth0", mac("06:aa:bb:cc:dd:ee"), 32); },
       "eth0 0x89f4000a 0x00000000 06:aa:bb:cc:dd:ee 0x00000000"},
      {"address-table entry removed",
       [] { return interfaceDelARL("eth0", mac("02:11:22:33:44:55")); },
       "eth0 0x89f4000b 0x00000000 02:11:22:33:44:55 0x00000000"},
      {"link information of port 0",
       [] {
         // Only needed as a valid destination; this table checks the command, and the word itself
         // is checked in a later test.
         uint32_t out = 0;
         return interfaceGetLinkInformation("eth0", &out, 0);
       },
       "eth0 0x89f40009 0x00000000"},
      {"link status of port 4",
       [] { return interfaceGetPortLinkStatus("eth0", 4) == 0x102 ? 0 : -1; },
       "eth0 0x89f30007 0x00000004"},
      {"counters of port 1",
       [] {
         interface_stats s;
         return interfaceGetStatsByPort("eth0", 1, &s);
       },
       "eth0 0x89f30005 0x00000001"},
  };
  for (const auto &c : cases) {
    // The call has to come before the log is read. A helper that sent nothing would be compared
    // with the line left by the row before it.
    EXPECT_EQ(c.f(), 0) << c.call;
    EXPECT_EQ(lastRequest(), c.received) << c.call;
  }
}

TEST_F(Switch, RefusedBeforeAnyRequest) {
  // A fill pattern that no refused call may overwrite; it is compared again after the loop, as is
  // the record below.
  uint32_t out = 0xA5A5A5A5u;
  interface_stats s;
  memset(&s, 0xA5, sizeof s);
  struct {
    const char *call;
    std::function<int()> f;
  } cases[] = {
      {"packet flag 2", [] { return interfaceSetPacketFlag("eth0", 2); }},
      {"packet flag -1", [] { return interfaceSetPacketFlag("eth0", -1); }},
      {"IGMP enable 2", [] { return interfaceIgmpSnoopingSet(1, 2); }},
      {"negative port: add VLAN", [] { return interfaceAddPortVlan("eth0", -1, 5); }},
      {"negative port: remove VLAN", [] { return interfaceDelPortVlan("eth0", -2, 5); }},
      {"negative port: mode", [] { return interfaceSetPortMode("eth0", -1, 2); }},
      {"negative port: default VLAN", [] { return interfaceSetDefaultVlanID("eth0", -1, 2); }},
      {"negative port: address entry",
       [] { return interfaceAddARL("eth0", mac("02:11:22:33:44:55"), -1); }},
      {"negative port: link information",
       [&] { return interfaceGetLinkInformation("eth0", &out, -1); }},
      {"negative port: link status", [] { return interfaceGetPortLinkStatus("eth0", -1); }},
      {"negative port: counters", [&] { return interfaceGetStatsByPort("eth0", -1, &s); }},
      {"no name", [] { return interfaceStartPortVlan(nullptr); }},
      {"empty name", [] { return interfaceStopPortVlan(""); }},
      {"no name: address entry", [] { return interfaceDelARL(nullptr, mac("02:11:22:33:44:55")); }},
      {"no output word", [] { return interfaceGetLinkInformation("eth0", nullptr, 0); }},
      {"no output word: WAN", [] { return interfaceGetWanLinkStats("eth0", nullptr); }},
      {"no record", [] { return interfaceGetStatsByPort("eth0", 0, nullptr); }},
      {"nothing to flush", [] { return interfaceArlFlush(); }},
      {"no PLC port", [] { return interfaceGetPlcPort(); }},
  };
  // The whole log is kept, not just its last line: a repeat of the latest command would leave the
  // last line the same but still lengthen the log.
  std::string before = requestLog();
  for (const auto &c : cases) EXPECT_EQ(c.f(), -1) << c.call;
  EXPECT_EQ(requestLog(), before);
  EXPECT_EQ(out, 0xA5A5A5A5u);
  EXPECT_EQ(s.rx_bytes, 0xA5A5A5A5A5A5A5A5ull);
}

TEST_F(Switch, RefusedByTheDriver) {
  uint32_t out = 0xA5A5A5A5u;
  interface_stats s;
  memset(&s, 0xA5, sizeof s);
  std::string before = requestLog();
  // Ports the driver does not have, and an interface without a switch.
  EXPECT_EQ(interfaceGetPortLinkStatus("eth0", 9), -1);
  EXPECT_EQ(interfaceGetLinkInformation("eth0", &out, 7), -1);
  // Port 2 is refused for counters although port 4 is accepted in a later test, so the valid ports
  // are not simply those below a limit.
  EXPECT_EQ(interfaceGetStatsByPort("eth0", 2, &s), -1);
  EXPECT_EQ(interfaceStartPortVlan("eth1"), -1);
  EXPECT_EQ(interfaceGetPortLinkStatus("eth1", 0), -1);
  EXPECT_EQ(interfaceGetPortLinkStatus("nosuch0", 0), -1);
  // The log takes accepted commands only, so a refusal by the driver leaves it as unchanged as a
  // refusal in the helper.
  EXPECT_EQ(requestLog(), before);
  EXPECT_EQ(out, 0xA5A5A5A5u);
  EXPECT_EQ(s.rx_bytes, 0xA5A5A5A5A5A5A5A5ull);
}

TEST_F(Switch, LinkInformationAndDerivedMembers) {
  uint32_t out = 0;
  ASSERT_EQ(interfaceGetLinkInformation("eth0", &out, 1), 0);
  // The LAN speed of 2 expected next comes from this word: shifted right by 16 it is 0xE, binary
  // 1110, whose low two bits are 10.
  EXPECT_EQ(out, 0x000E0001u);
  // Bits 16 and 17 of port 1's word only.
  EXPECT_EQ(interfaceGetLanLinkSpeed("eth0"), 2);
  ASSERT_EQ(interfaceGetWanLinkStats("eth0", &out), 0);
  EXPECT_EQ(out, 0x00030005u);
  // Shows that the WAN query is the link information command for port 0, whereas the LAN speed is
  // taken from port 1.
  EXPECT_EQ(lastRequest(), "eth0 0x89f40009 0x00000000");
  EXPECT_EQ(interfaceGetPortLinkStatus("eth0", 0), 1);
  EXPECT_EQ(interfaceGetPortLinkStatus("eth0", 1), 0);
  EXPECT_EQ(interfaceGetLanLinkSpeed("eth1"), -1);
  EXPECT_EQ(interfaceEthernetPortMapping(5), 5);
  EXPECT_EQ(interfaceEthernetPortUnMap(5), 5);
}

TEST_F(Switch, PortCountersFromTheDriverWords) {
  interface_stats s;
  // The fill makes members that the helper leaves alone distinguishable from members it sets to
  // zero.
  memset(&s, 0xA5, sizeof s);
  // The two low words, 0x90000000 and 0x80000000, add up to more than 32 bits. The sum has to be
  // made in 64 bits, so that the carry reaches the high half and gives 0x210000000.
  ASSERT_EQ(interfaceGetStatsByPort("eth0", 0, &s), 0);
  // Good bytes 1:0x90000000 plus bad bytes 0:0x80000000.
  EXPECT_EQ(s.rx_bytes, 0x190000000ull + 0x80000000ull);
  EXPECT_EQ(s.rx_packets, 553u);
  EXPECT_EQ(s.rx_errs, 7u);
  EXPECT_EQ(s.rx_drop, 7u);
  EXPECT_EQ(s.rx_frame, 4u);
  EXPECT_EQ(s.rx_multicast, 3u);
  // The driver's high word is 5 and its low word 500, joined into one 64-bit count.
  EXPECT_EQ(s.tx_bytes, (5ull << 32) + 500);
  EXPECT_EQ(s.tx_packets, 163u);
  EXPECT_EQ(s.tx_errs, 21u);
  EXPECT_EQ(s.tx_drop, 21u);
  EXPECT_EQ(s.tx_fifo, 13u);
  EXPECT_EQ(s.tx_colls, 0xA5A5A5A5u);
  // These must be written as zero, since one left alone would keep its 0xA5 fill and make the sum
  // differ from 0.
  EXPECT_EQ(s.rx_fifo + s.rx_compressed + s.tx_carrier + s.tx_compressed, 0u);

  // A port without counters reads as zeros (tx_colls still untouched).
  memset(&s, 0xA5, sizeof s);
  ASSERT_EQ(interfaceGetStatsByPort("eth0", 4, &s), 0);
  EXPECT_EQ(s.rx_bytes, 0u);
  EXPECT_EQ(s.tx_packets, 0u);
  EXPECT_EQ(s.tx_colls, 0xA5A5A5A5u);
}

struct ethtool_cmd linkSettings(const char *name) {
  struct ethtool_cmd e;
  memset(&e, 0, sizeof e);
  e.cmd = ETHTOOL_GSET;
  struct ifreq ifr;
  memset(&ifr, 0, sizeof ifr);
  // The struct was zeroed and one byte less than its name field is copied, so even a name that is
  // too long stays terminated.
  strncpy(ifr.ifr_name, name, IFNAMSIZ - 1);
  ifr.ifr_data = reinterpret_cast<char *>(&e);
  // The socket carries no traffic; it is only a handle for the ioctl, which fills e in place
  // through ifr_data.
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  EXPECT_EQ(ioctl(s, SIOCETHTOOL, &ifr), 0);
  close(s);
  return e;
}

TEST_F(Switch, DuplexAndAdvertisedModes) {
  struct ethtool_cmd e = linkSettings("eth0");
  // The later masks depend on these starting values, and each step below builds on the settings
  // left by the one before.
  ASSERT_EQ(e.supported, 0x30EFu);
  ASSERT_EQ(e.duplex, DUPLEX_FULL);

  ASSERT_EQ(interfaceSetDuplex("eth0", 1, 0x0F), 0);
  e = linkSettings("eth0");
  EXPECT_EQ(e.duplex, DUPLEX_FULL);
  EXPECT_EQ(e.advertising, 0x0Fu);
  EXPECT_EQ(ethtool_cmd_speed(&e), 1000u) << "the speed is written back as read";

  // Duplex 0: every supported 10/100/1000 and 10G full mode, the rest of
  // the supported bits (autoneg, TP, pause) and the advertise argument not.
  ASSERT_EQ(interfaceSetDuplex("eth0", 0, 0xFFFF), 0);
  e = linkSettings("eth0");
  EXPECT_EQ(e.advertising, 0x102Fu);
  EXPECT_EQ(e.duplex, DUPLEX_FULL) << "left as read";

  // The low 8 bits of the duplex argument are sent: 0x100 is half duplex.
  ASSERT_EQ(interfaceSetDuplex("eth0", 0x100, 0x05), 0);
  e = linkSettings("eth0");
  EXPECT_EQ(e.duplex, DUPLEX_HALF);
  EXPECT_EQ(e.advertising, 0x05u);

  // A duplex value the driver refuses changes nothing.
  EXPECT_EQ(interfaceSetDuplex("eth0", 2, 0x01), -1);
  e = linkSettings("eth0");
  EXPECT_EQ(e.duplex, DUPLEX_HALF);
  EXPECT_EQ(e.advertising, 0x05u);

  EXPECT_EQ(interfaceSetDuplex("nosuch0", 1, 0x0F), -1);
  EXPECT_EQ(interfaceSetDuplex(nullptr, 1, 0x0F), -1);
}

}  // namespace
