// The interface helpers against the real kernel, inside a simulated access
// point's private network namespace (simap-run with models/interfaces.json):
// MTU, flags, addresses, hardware address, VLAN devices, counters compared
// with the kernel's own, the default route, name resolution and the
// wireless levels of the model.
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <errno.h>
#include <net/if.h>
#include <netinet/in.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "apfw_read.h"
#include "svccore.h"

namespace {

// Output of a shell command (host tools such as ip).
std::string run(const std::string &cmd) {
  // The exit status is dropped and a failed popen also yields an empty string. Only standard
  // output is captured, so callers that expect "" as success add 2>&1 to make an error message
  // break the comparison.
  FILE *fp = popen(cmd.c_str(), "r");
  if (!fp) return "";
  std::string out = read_rest(fp);
  pclose(fp);
  return out;
}

// The kernel's answer to one interface request, asked directly; false
// where it refuses.
bool rawRequest(const char *name, unsigned long request, struct ifreq *ifr) {
  // The socket is only a handle for the ioctl. If it cannot be opened, the ioctl on -1 fails and
  // the caller sees false, the same as a refusal.
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  memset(ifr, 0, sizeof *ifr);
  // Copying one byte less than the field into the zeroed request keeps the name terminated; a
  // longer name is cut.
  strncpy(ifr->ifr_name, name, IFNAMSIZ - 1);
  int r = ioctl(s, request, ifr);
  close(s);
  return r >= 0;
}

// The flags field is a signed short. Going through unsigned short keeps a set top bit from turning
// the result negative, which leaves -1 free to mean that the kernel refused.
int rawFlags(const char *name) {
  struct ifreq ifr;
  return rawRequest(name, SIOCGIFFLAGS, &ifr) ? static_cast<unsigned short>(ifr.ifr_flags) : -1;
}

int rawMtu(const char *name) {
  struct ifreq ifr;
  return rawRequest(name, SIOCGIFMTU, &ifr) ? ifr.ifr_mtu : -1;
}

// Skipping in SetUp keeps the test body from running, so outside the simulator no test of this
// fixture touches the host's interfaces. Tests that share one namespace also share its state:
// AddressAndNetmask expects eth0 and eth1 without addresses, while DefaultGatewayOfTheNamespace
// leaves one on eth1, so their order matters.
class Kernel : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!getenv("SIMAP_MODEL")) GTEST_SKIP() << "needs the namespace of simap-run";
  }
};

// Each successful change is read back with a direct ioctl rather than through the library, so a
// setter that reports success without effect is caught. The second change puts eth1 at 1500 for
// whatever runs next.
TEST_F(Kernel, Mtu) {
  ASSERT_EQ(interfaceSetMTUByName("eth1", 1400), 0);
  EXPECT_EQ(rawMtu("eth1"), 1400);
  ASSERT_EQ(interfaceSetMTUByName("eth1", 1500), 0);
  EXPECT_EQ(rawMtu("eth1"), 1500);
  EXPECT_EQ(interfaceSetMTUByName("eth1", 10), -1) << "below the minimum the kernel takes";
  EXPECT_EQ(interfaceSetMTUByName("nosuch0", 1400), -1);
  EXPECT_EQ(interfaceSetMTUByName("", 1400), -1);
  EXPECT_EQ(interfaceSetMTUByName(nullptr, 1400), -1);
}

TEST_F(Kernel, DownClearsOnlyTheUpBit) {
  // Later expectations are built from this snapshot, so the test does not depend on which other
  // flags eth1 starts with; it only requires the interface to be up and running.
  int before = rawFlags("eth1");
  ASSERT_GE(before, 0);
  ASSERT_EQ(interfaceGetStatusByName("eth1"), 1);
  ASSERT_EQ(interfaceGetLinkOnOffByName("eth1"), 1);
  // A flag of the caller's that going down must keep.
  ASSERT_EQ(interfaceSetIFFlag("eth1", IFF_DEBUG), 0);
  EXPECT_EQ(rawFlags("eth1"), before | IFF_DEBUG);

  ASSERT_EQ(interfaceControlByName("eth1", 0), 0);
  EXPECT_EQ(interfaceGetStatusByName("eth1"), 0);
  // The kernel drops the running bit of a device that is down.
  EXPECT_EQ(interfaceGetLinkOnOffByName("eth1"), 0);
  // With before at 0x1043, for example, adding IFF_DEBUG (0x4) gives 0x1047, and going down clears
  // IFF_UP (0x1) and IFF_RUNNING (0x40), which leaves 0x1006.
  EXPECT_EQ(rawFlags("eth1"), (before | IFF_DEBUG) & ~(IFF_UP | IFF_RUNNING));

  ASSERT_EQ(interfaceControlByName("eth1", 1), 0);
  EXPECT_EQ(interfaceGetStatusByName("eth1"), 1);
  EXPECT_EQ(interfaceGetLinkOnOffByName("eth1"), 1);
  // Coming up must restore exactly the earlier set, debug bit included. That bit stays on eth1
  // after the test.
  EXPECT_EQ(rawFlags("eth1"), before | IFF_DEBUG);

  // Setting flags never clears one.
  ASSERT_EQ(interfaceSetIFFlag("eth1", 0), 0);
  EXPECT_EQ(rawFlags("eth1"), before | IFF_DEBUG);
}

TEST_F(Kernel, FlagsOfMissingInterfaces) {
  // The cast is needed because the braced list must deduce a single element type; a bare nullptr
  // would not match the const char * of the literals.
  for (const char *name : {"nosuch0", "", static_cast<const char *>(nullptr)}) {
    EXPECT_EQ(interfaceGetStatusByName(name), -1);
    EXPECT_EQ(interfaceGetLinkOnOffByName(name), -1);
    EXPECT_EQ(interfaceControlByName(name, 1), -1);
    EXPECT_EQ(interfaceSetIFFlag(name, IFF_DEBUG), -1);
  }
}

// Returns the address in host byte order, or 0 when the library reports failure. The generic
// sockaddr is copied into a sockaddr_in instead of being read through a cast pointer.
uint32_t addressOf(const char *name) {
  struct sockaddr sa;
  memset(&sa, 0, sizeof sa);
  if (interfaceGetIPAddressByName(name, &sa) != 0) return 0;
  struct sockaddr_in sin;
  memcpy(&sin, &sa, sizeof sin);
  EXPECT_EQ(sin.sin_family, AF_INET);
  return ntohl(sin.sin_addr.s_addr);
}

// Failure is reported as 1, which is no contiguous netmask and so cannot equal an expected one; 0
// would be the mask of a /0 network.
uint32_t netmaskOf(const char *name) {
  uint32_t m = 0;
  if (interfaceGetNetmaskByName(name, &m) != 0) return 1;
  return ntohl(m);
}

TEST_F(Kernel, AddressAndNetmask) {
  EXPECT_EQ(interfaceGetNetmaskByName("eth0", nullptr), -1);
  uint32_t m = 0;
  EXPECT_EQ(interfaceGetNetmaskByName("eth0", &m), -1) << "no address yet";

  ASSERT_EQ(interfaceSetIPAddressByName("eth0", "198.51.100.7", "255.255.0.0"), 0);
  // In host order each octet is one byte from the top: 198 is 0xC6, 51 is 0x33, 100 is 0x64 and 7
  // is 0x07.
  EXPECT_EQ(addressOf("eth0"), 0xC6336407u);
  EXPECT_EQ(netmaskOf("eth0"), 0xFFFF0000u);

  ASSERT_EQ(interfaceSetIPAddressByName("eth0", "198.51.100.8", "255.255.255.128"), 0);
  EXPECT_EQ(addressOf("eth0"), 0xC6336408u);
  EXPECT_EQ(netmaskOf("eth0"), 0xFFFFFF80u);

  // Texts that are not dotted addresses change nothing.
  EXPECT_EQ(interfaceSetIPAddressByName("eth0", "198.51.100.300", "255.255.255.0"), -1);
  // The address here is valid and only the mask is not, so the unchanged .8 below shows that both
  // texts are checked before either is applied.
  EXPECT_EQ(interfaceSetIPAddressByName("eth0", "198.51.100.9", "mask"), -1);
  EXPECT_EQ(addressOf("eth0"), 0xC6336408u);
  EXPECT_EQ(netmaskOf("eth0"), 0xFFFFFF80u);

  // A refused netmask keeps the new address.
  EXPECT_EQ(interfaceSetIPAddressByName("eth0", "198.51.100.10", "255.0.255.0"), -1);
  EXPECT_EQ(addressOf("eth0"), 0xC633640Au);

  EXPECT_EQ(interfaceSetIPAddressByName("eth0", "", "255.0.0.0"), -1);
  EXPECT_EQ(interfaceSetIPAddressByName("eth0", nullptr, nullptr), -1);
  EXPECT_EQ(interfaceSetIPAddressByName("", "198.51.100.7", nullptr), -1);
  EXPECT_EQ(interfaceSetIPAddressByName("nosuch0", "198.51.100.7", nullptr), -1);
  EXPECT_EQ(interfaceGetIPAddressByName("eth0", nullptr), -1);
  EXPECT_EQ(addressOf("eth1"), 0u) << "an interface without address";
}

TEST_F(Kernel, HardwareAddress) {
  unsigned char mac[6] = {0};
  ASSERT_EQ(interfaceGetMACAddressForInterface("eth0", mac), 0);
  const unsigned char want[6] = {0x02, 0x1A, 0x2B, 0x3C, 0x4D, 0x5E};
  EXPECT_EQ(memcmp(mac, want, 6), 0);

  char text[32];
  // The filler makes a missing terminator or a write beyond the limit visible.
  memset(text, 'x', sizeof text);
  ASSERT_EQ(interfaceGetMACAddressByName("eth0", text, sizeof text), 0);
  EXPECT_STREQ(text, "02:1a:2b:3c:4d:5e");
  // At most size bytes, terminator included.
  memset(text, 'x', sizeof text);
  ASSERT_EQ(interfaceGetMACAddressByName("eth0", text, 9), 0);
  // A size of 9 leaves room for eight characters and the terminator, which cuts the text after the
  // third octet. Index 9 is the first byte outside the limit and must keep its filler.
  EXPECT_STREQ(text, "02:1a:2b");
  EXPECT_EQ(text[9], 'x');

  EXPECT_EQ(interfaceGetMACAddressByName("eth0", text, 0), -1);
  EXPECT_EQ(interfaceGetMACAddressByName("eth0", nullptr, 32), -1);
  EXPECT_EQ(interfaceGetMACAddressByName("nosuch0", text, sizeof text), -1);
  EXPECT_EQ(interfaceGetMACAddressForInterface("nosuch0", mac), -1);
  EXPECT_EQ(interfaceGetMACAddressForInterface("eth0", nullptr), -1);
}

TEST_F(Kernel, VlanDevices) {
  // These argument checks stand before the support probe, so they run even on a kernel without
  // VLAN devices. Ids outside 0 to 4095 and 24-character names are refused.
  EXPECT_EQ(interfaceAddVlan("eth0", 4096), -1);
  EXPECT_EQ(interfaceAddVlan("eth0", -1), -1);
  EXPECT_EQ(interfaceAddVlan(std::string(24, 'e').c_str(), 5), -1);
  EXPECT_EQ(interfaceAddVlan(nullptr, 5), -1);
  EXPECT_EQ(interfaceDelVlan(std::string(24, 'e').c_str()), -1);
  EXPECT_EQ(interfaceDelVlan(nullptr), -1);
  EXPECT_EQ(interfaceVlanConfig(nullptr), -1);

  errno = 0;
  // Doubles as the probe for VLAN support, with the highest accepted id. Only the three errors
  // that mean missing support skip the test; another error fails the assertion that follows. errno
  // is cleared first so that an old value cannot cause a skip.
  int r = interfaceAddVlan("eth0", 4095);
  if (r != 0 && (errno == ENOPKG || errno == ENOSYS || errno == EOPNOTSUPP))
    GTEST_SKIP() << "this kernel offers no 802.1Q VLAN devices here (module 8021q not loaded: "
                 << strerror(errno) << ")";
  ASSERT_EQ(r, 0) << strerror(errno);
  EXPECT_NE(if_nametoindex("eth0.4095"), 0u);
  EXPECT_EQ(interfaceAddVlan("eth0", 4095), -1) << "exists already";
  ASSERT_EQ(interfaceDelVlan("eth0.4095"), 0);
  EXPECT_EQ(if_nametoindex("eth0.4095"), 0u);
  EXPECT_EQ(interfaceDelVlan("eth0.4095"), -1);
}

// The sixteen counters of one line of the kernel's own statistics, from
// "ip -s -j link show dev NAME": the value of "KEY":N after the "rx" or
// "tx" object.
uint64_t ipCounter(const std::string &json, const char *side, const char *key) {
  size_t at = json.find(std::string("\"") + side + "\":{");
  // All bits set stands for "not found", a value no real counter here reaches, so a missing key
  // fails the comparison instead of passing as zero.
  if (at == std::string::npos) return ~0ull;
  size_t k = json.find(std::string("\"") + key + "\":", at);
  if (k == std::string::npos) return ~0ull;
  // The added 3 covers the two quotes and the colon: for "bytes" the number starts 5 + 3 = 8
  // characters after the match. Conversion stops at the first non-digit.
  return strtoull(json.c_str() + k + strlen(key) + 3, nullptr, 10);
}

// Binding with port 0 lets the kernel choose a free port, which getsockname then reports.
// Receiving each datagram before sending the next means none is still queued on return. It returns
// void because the ASSERT macros require that, and a failed one leaves only this helper, not the
// calling test. Payloads must fit the 2048-byte buffer.
void sendLoopback(int datagrams, size_t bytes) {
  int rx = socket(AF_INET, SOCK_DGRAM, 0);
  int tx = socket(AF_INET, SOCK_DGRAM, 0);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  ASSERT_EQ(bind(rx, reinterpret_cast<sockaddr *>(&sa), sizeof sa), 0);
  ASSERT_EQ(getsockname(rx, reinterpret_cast<sockaddr *>(&sa), &len), 0);
  std::string payload(bytes, 'p');
  char buf[2048];
  for (int i = 0; i < datagrams; ++i) {
    ASSERT_EQ(sendto(tx, payload.data(), bytes, 0, reinterpret_cast<sockaddr *>(&sa), sizeof sa),
              static_cast<ssize_t>(bytes));
    ASSERT_EQ(recv(rx, buf, sizeof buf, 0), static_cast<ssize_t>(bytes));
  }
  close(rx);
  close(tx);
}

TEST_F(Kernel, CountersMatchTheKernelsAfterKnownTraffic) {
  interface_stats before;
  memset(&before, 0, sizeof before);
  ASSERT_EQ(interfaceGetStatsByName("lo", &before), 0);
  sendLoopback(25, 300);
  interface_stats s;
  // A nonzero filler exposes a counter that the reader leaves unset, since the kernel's own value
  // would not match it.
  memset(&s, 0xA5, sizeof s);
  ASSERT_EQ(interfaceGetStatsByName("lo", &s), 0);
  // The exact comparisons below hold only while lo stays quiet between the library's reading and
  // this one, so no traffic may be added in between.
  std::string json = run("ip -s -j link show dev lo");
  ASSERT_NE(json.find("\"stats64\""), std::string::npos) << json;
  EXPECT_EQ(s.rx_packets - before.rx_packets, 25u);
  EXPECT_EQ(s.tx_packets - before.tx_packets, 25u);
  // On lo a datagram counts as both sent and received, hence 25 packets each way. Bytes have only
  // a lower bound, 25 * 300 = 7500, because headers are counted too.
  EXPECT_GE(s.rx_bytes - before.rx_bytes, 25u * 300);
  EXPECT_EQ(s.rx_bytes, ipCounter(json, "rx", "bytes"));
  EXPECT_EQ(s.rx_packets, ipCounter(json, "rx", "packets"));
  EXPECT_EQ(s.rx_errs, ipCounter(json, "rx", "errors"));
  EXPECT_EQ(s.rx_drop, ipCounter(json, "rx", "dropped"));
  EXPECT_EQ(s.rx_multicast, ipCounter(json, "rx", "multicast"));
  EXPECT_EQ(s.tx_bytes, ipCounter(json, "tx", "bytes"));
  EXPECT_EQ(s.tx_packets, ipCounter(json, "tx", "packets"));
  EXPECT_EQ(s.tx_errs, ipCounter(json, "tx", "errors"));
  EXPECT_EQ(s.tx_drop, ipCounter(json, "tx", "dropped"));
  EXPECT_EQ(s.tx_colls, ipCounter(json, "tx", "collisions"));
  EXPECT_EQ(s.tx_carrier, ipCounter(json, "tx", "carrier_errors"));

  // An interface the file does not list: success, record untouched.
  interface_stats untouched;
  memset(&untouched, 0xA5, sizeof untouched);
  EXPECT_EQ(interfaceGetStatsByName("nosuch0", &untouched), 0);
  EXPECT_EQ(untouched.rx_bytes, 0xA5A5A5A5A5A5A5A5ull);
  EXPECT_EQ(interfaceGetStatsByName(nullptr, &s), -1);
  EXPECT_EQ(interfaceGetStatsByName("lo", nullptr), -1);
}

TEST_F(Kernel, DefaultGatewayOfTheNamespace) {
  // The initial text proves that a missing default route is a success that empties the buffer, not
  // one that leaves it alone.
  char gw[INTERFACE_GATEWAY_BYTES] = "kept";
  ASSERT_EQ(interfaceGetDefaultGateway(gw), 0);
  EXPECT_STREQ(gw, "") << "no default route yet";
  ASSERT_EQ(interfaceSetIPAddressByName("eth1", "192.0.2.20", "255.255.255.0"), 0);
  ASSERT_EQ(run("ip route add default via 192.0.2.1 dev eth1 2>&1"), "");
  ASSERT_EQ(interfaceGetDefaultGateway(gw), 0);
  EXPECT_STREQ(gw, "192.0.2.1");
  ASSERT_EQ(run("ip route del default 2>&1"), "");
}

TEST_F(Kernel, HostNames) {
  char buf[32];
  ASSERT_EQ(interfaceHostToIPString("localhost", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "127.0.0.1");
  ASSERT_EQ(interfaceHostToIPString("198.51.100.77", buf, sizeof buf), 0);
  EXPECT_STREQ(buf, "198.51.100.77");
  // The text has 13 characters and needs 14 bytes with its terminator, so 13 must fail and 14 is
  // the smallest size that works.
  EXPECT_EQ(interfaceHostToIPString("198.51.100.77", buf, 13), -1) << "does not fit";
  EXPECT_EQ(interfaceHostToIPString("198.51.100.77", buf, 14), 0);
  EXPECT_EQ(interfaceHostToIPString("no-such-host.invalid", buf, sizeof buf), -1);
  EXPECT_EQ(interfaceHostToIPString(nullptr, buf, sizeof buf), -1);
  EXPECT_EQ(interfaceHostToIPString("localhost", nullptr, 32), -1);
}

TEST_F(Kernel, SignalLevelsOfTheModel) {
  EXPECT_EQ(interfaceGetSignalStrengthByName("ath0"), -54);
  // One listed name is a prefix of the other, so differing levels show that names are matched
  // whole.
  EXPECT_EQ(interfaceGetSignalStrengthByName("ath01"), -100);
  EXPECT_EQ(interfaceGetSignalStrengthByName("ath1"), -1) << "not listed";
  EXPECT_EQ(interfaceGetSignalStrengthByName(nullptr), -1);
}

}  // namespace

// With models/vlan_requests.json every VLAN request is refused with
// ETIMEDOUT and counted in the simulator's state, so a test sees which
// calls reach the kernel at all.
int vlanRequestsMade() {
  const char *state = getenv("SIMAP_STATE");
  if (!state) return -1;
  FILE *fp = fopen((std::string(state) + "/fault-0").c_str(), "r");
  // No file counts as no request made so far, whereas -1 means that the count cannot be known.
  if (!fp) return 0;
  int n = 0;
  if (fscanf(fp, "%d", &n) != 1) n = -1;
  fclose(fp);
  return n;
}

TEST(VlanRequests, OnlyValidArgumentsReachTheKernel) {
  if (!getenv("SIMAP_STATE")) GTEST_SKIP() << "needs the namespace of simap-run";
  // Counts are compared relative to this start, so requests made earlier in the same namespace do
  // not disturb the test.
  int n = vlanRequestsMade();
  errno = 0;
  EXPECT_EQ(interfaceAddVlan("eth0", 4095), -1);
  // The simulator's error code shows that the failure came from the request itself and not from an
  // argument check.
  EXPECT_EQ(errno, ETIMEDOUT);
  EXPECT_EQ(vlanRequestsMade(), ++n);
  // Covers the other ends of the accepted ranges: id 0 and the longest name. The call still
  // returns -1, so only the counter tells it from a refused argument.
  EXPECT_EQ(interfaceAddVlan(std::string(23, 'e').c_str(), 0), -1);
  EXPECT_EQ(vlanRequestsMade(), ++n) << "23 characters fit the request";
  EXPECT_EQ(interfaceDelVlan("eth0.7"), -1);
  EXPECT_EQ(vlanRequestsMade(), ++n);

  // Refused before any request.
  EXPECT_EQ(interfaceAddVlan("eth0", 4096), -1);
  EXPECT_EQ(interfaceAddVlan(std::string(24, 'e').c_str(), 1), -1);
  EXPECT_EQ(interfaceAddVlan("", 1), -1);
  EXPECT_EQ(interfaceDelVlan(std::string(24, 'e').c_str()), -1);
  // The count must stand where the last delete left it; an increase would mean that one of these
  // four calls got through to the kernel.
  EXPECT_EQ(vlanRequestsMade(), n);
}
