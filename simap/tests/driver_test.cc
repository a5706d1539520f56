// The simulated driver as a program sees it, run under simap-run:
//   simap_driver_test [--model-override=PATH] [gtest options]
// The suites are selected per model by the ctest registration.
#include <errno.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/sysinfo.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <iwlib.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "model.h"
#include "simap/records.h"

namespace {

const simap::Model &model() {
  static simap::Model m;
  static bool loaded = false;
  if (!loaded) {
    const char *path = std::getenv("SIMAP_MODEL");
    if (!path) {
      std::fprintf(stderr, "SIMAP_MODEL not set: run under simap-run\n");
      std::abort();
    }
    std::string err;
    if (!simap::load_model_file(path, m, err)) {
      std::fprintf(stderr, "model: %s\n", err.c_str());
      std::abort();
    }
    loaded = true;
  }
  return m;
}

struct Sock {
  int fd = socket(AF_INET, SOCK_DGRAM, 0);
  ~Sock() {
    if (fd >= 0) close(fd);
  }
};

struct Result {
  int ret;
  int err;
};

// A wireless request with a data buffer.
Result wireless_req(unsigned long req, const char *ifname, void *buf, uint16_t len,
                    uint16_t *len_out = nullptr) {
  Sock s;
  struct iwreq wrq;
  std::memset(&wrq, 0, sizeof wrq);
  std::strncpy(wrq.ifr_name, ifname, IFNAMSIZ - 1);
  wrq.u.data.pointer = buf;
  wrq.u.data.length = len;
  errno = 0;
  int r = ioctl(s.fd, req, &wrq);
  Result res{r, errno};
  if (len_out) *len_out = wrq.u.data.length;
  return res;
}

Result scan_results(const char *ifname, std::vector<uint8_t> &buf, uint16_t cap, uint16_t *len) {
  return wireless_req(simap::kReqScanResults, ifname, buf.data(), cap, len);
}

std::string mac_str(const uint8_t *m) {
  char b[18];
  std::snprintf(b, sizeof b, "%02x:%02x:%02x:%02x:%02x:%02x", m[0], m[1], m[2], m[3], m[4], m[5]);
  return b;
}

// ---- default model ----

TEST(Default, KernelAnswersHardwareAddressOfEveryModelledInterface) {
  const auto &m = model();
  std::vector<std::pair<std::string, simap::Mac>> all;
  for (const auto &r : m.radios) all.emplace_back(r.name, r.mac);
  for (const auto &v : m.vaps) all.emplace_back(v.name, v.mac);
  for (const auto &i : m.ifaces) all.emplace_back(i.name, i.mac);
  ASSERT_GE(all.size(), 8u);
  Sock s;
  for (const auto &[name, mac] : all) {
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    ASSERT_EQ(ioctl(s.fd, SIOCGIFHWADDR, &ifr), 0) << name << ": " << std::strerror(errno);
    EXPECT_EQ(mac_str(reinterpret_cast<uint8_t *>(ifr.ifr_hwaddr.sa_data)), mac_str(mac.data()))
        << name;
  }
}

TEST(Default, UnknownRequestsPassThroughToTheKernel) {
  Sock s;
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  std::strcpy(ifr.ifr_name, "lo");
  ASSERT_EQ(ioctl(s.fd, SIOCGIFMTU, &ifr), 0);
  EXPECT_EQ(ifr.ifr_mtu, 65536);
  std::memset(&ifr, 0, sizeof ifr);
  std::strcpy(ifr.ifr_name, "ath0");
  ASSERT_EQ(ioctl(s.fd, SIOCGIFMTU, &ifr), 0);
  EXPECT_EQ(ifr.ifr_mtu, 1500);
  std::memset(&ifr, 0, sizeof ifr);
  std::strcpy(ifr.ifr_name, "ath0");
  ASSERT_EQ(ioctl(s.fd, SIOCGIFFLAGS, &ifr), 0);
  EXPECT_TRUE(ifr.ifr_flags & IFF_UP);
  // A wireless request on an interface that is not modelled reaches the
  // kernel, which has no wireless driver for it.
  std::vector<uint8_t> buf(64);
  EXPECT_EQ(wireless_req(SIOCGIWRANGE, "lo", buf.data(), 64).ret, -1);
  EXPECT_EQ(wireless_req(SIOCGIWNAME, "nosuch0", nullptr, 0).ret, -1);
}

TEST(Default, RangeQueryThroughWirelessTools) {
  int sk = iw_sockets_open();
  ASSERT_GE(sk, 0);
  for (const char *name : {"ath0", "ath1", "wifi2"}) {
    iwrange range;
    std::memset(&range, 0, sizeof range);
    ASSERT_EQ(iw_get_range_info(sk, name, &range), 0) << name;
    EXPECT_EQ(range.we_version_compiled, 22) << name;
  }
  char wname[IFNAMSIZ + 1] = {0};
  struct iwreq wrq;
  std::memset(&wrq, 0, sizeof wrq);
  std::strcpy(wrq.ifr_name, "ath0");
  ASSERT_EQ(ioctl(sk, SIOCGIWNAME, &wrq), 0);
  std::memcpy(wname, wrq.u.name, IFNAMSIZ);
  EXPECT_STREQ(wname, "IEEE 802.11");
  iw_sockets_close(sk);
}

TEST(Default, ScanRequestIsAccepted) {
  EXPECT_EQ(wireless_req(SIOCSIWSCAN, "ath0", nullptr, 0).ret, 0);
  EXPECT_EQ(wireless_req(SIOCSIWSCAN, "ath2", nullptr, 0).ret, 0);
}

// Decodes a reply with the shared layout and compares it with the model.
void expect_reply_matches(const std::vector<uint8_t> &reply, size_t len,
                          const std::vector<simap::Neighbour> &ns, const std::string &what) {
  size_t off = 0;
  size_t k = 0;
  while (off + simap::kScanEntryFixed <= len) {
    ASSERT_LT(k, ns.size()) << what << ": more entries than neighbours";
    simap::ScanEntry e;
    std::memcpy(&e, reply.data() + off, sizeof e);
    const simap::Neighbour &n = ns[k];
    std::string at = what + " entry " + std::to_string(k);
    EXPECT_EQ(e.entry_len % 4, 0u) << at;
    EXPECT_GE(e.entry_len, simap::kScanEntryFixed + e.ssid_len) << at;
    EXPECT_EQ(mac_str(e.bssid), mac_str(n.bssid.data())) << at;
    ASSERT_EQ(e.ssid_len, n.ssid.size()) << at;
    std::vector<uint8_t> ssid(
        reply.begin() + static_cast<long>(off + simap::kScanEntryFixed),
        reply.begin() + static_cast<long>(off + simap::kScanEntryFixed + e.ssid_len));
    EXPECT_EQ(ssid, n.ssid) << at;
    EXPECT_EQ(e.freq_mhz, n.freq_mhz) << at;
    EXPECT_EQ(e.rssi, n.rssi) << at;
    EXPECT_EQ(e.capinfo, n.capinfo) << at;
    EXPECT_EQ(e.beacon_interval, n.beacon_interval) << at;
    EXPECT_EQ(e.opmode, n.opmode) << at;
    EXPECT_EQ(e.phymode, n.phymode) << at;
    EXPECT_EQ(e.age_ms, n.age_ms) << at;
    EXPECT_EQ(e.enc_code, n.enc_code) << at;
    off += e.entry_len;
    ++k;
  }
  EXPECT_EQ(off, len) << what << ": reply length is not the sum of the entries";
  EXPECT_EQ(k, ns.size()) << what;
}

TEST(Default, ScanResultsDecodeToTheModelsNeighbours) {
  const auto &m = model();
  int checked = 0;
  for (const auto &v : m.vaps) {
    const simap::Radio *r = m.find_radio(v.radio);
    ASSERT_NE(r, nullptr);
    std::vector<uint8_t> buf(simap::kScanReplyMax, 0);
    uint16_t len = 0;
    Result res = scan_results(v.name.c_str(), buf, simap::kScanReplyMax, &len);
    ASSERT_EQ(res.ret, 0) << v.name << ": " << std::strerror(res.err);
    expect_reply_matches(buf, len, r->neighbours, v.name);
    ++checked;
  }
  EXPECT_GE(checked, 3);
  // Spot checks against the default model's text, independent of the loader.
  std::vector<uint8_t> buf(simap::kScanReplyMax, 0);
  uint16_t len = 0;
  ASSERT_EQ(scan_results("ath0", buf, simap::kScanReplyMax, &len).ret, 0);
  simap::ScanEntry e;
  std::memcpy(&e, buf.data(), sizeof e);
  EXPECT_EQ(e.freq_mhz, 2412);
  EXPECT_EQ(e.rssi, 35);
  EXPECT_EQ(e.age_ms, 1200u);
  EXPECT_EQ(std::string(reinterpret_cast<char *>(buf.data()) + 88, e.ssid_len), "CoffeeShop");
  EXPECT_EQ(e.entry_len, 100);  // 88 + 10, rounded up to 4
}

TEST(Default, ScanResultsKeepToTheCallersBuffer) {
  std::vector<uint8_t> full(simap::kScanReplyMax, 0);
  uint16_t full_len = 0;
  ASSERT_EQ(scan_results("ath0", full, simap::kScanReplyMax, &full_len).ret, 0);
  uint16_t first = static_cast<uint16_t>(full[0] | (full[1] << 8));
  ASSERT_GT(full_len, first);
  // Room for one entry and a bit: exactly the first entry, and nothing
  // written past the stated length.
  std::vector<uint8_t> buf(full_len, 0xA5);
  uint16_t cap = static_cast<uint16_t>(first + 10);
  uint16_t len = 0;
  ASSERT_EQ(scan_results("ath0", buf, cap, &len).ret, 0);
  EXPECT_EQ(len, first);
  EXPECT_EQ(0, std::memcmp(buf.data(), full.data(), first));
  for (size_t i = cap; i < buf.size(); ++i)
    ASSERT_EQ(buf[i], 0xA5) << "written past the buffer at " << i;
  // Too small for any entry: an empty reply.
  ASSERT_EQ(scan_results("ath0", buf, 50, &len).ret, 0);
  EXPECT_EQ(len, 0);
}

TEST(Default, ProcNetWirelessHoldsTheModelsLines) {
  FILE *fp = std::fopen("/proc/net/wireless", "r");
  ASSERT_NE(fp, nullptr);
  std::vector<std::string> lines;
  char line[512];
  while (std::fgets(line, sizeof line, fp)) {
    std::string l(line);
    if (!l.empty() && l.back() == '\n') l.pop_back();
    lines.push_back(l);
  }
  std::fclose(fp);
  const auto &want = *model().proc_net_wireless;
  ASSERT_EQ(lines.size(), want.size() + 2);
  EXPECT_EQ(lines[0].rfind("Inter-|", 0), 0u);
  for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(lines[i + 2], want[i]);
}

// ---- faults model ----

TEST(Faults, CountedFaultFailsThenTheRequestSucceeds) {
  // SIOCSIWSCAN on ath0: EBUSY twice, counted across processes.
  Result r1 = wireless_req(SIOCSIWSCAN, "ath0", nullptr, 0);
  EXPECT_EQ(r1.ret, -1);
  EXPECT_EQ(r1.err, EBUSY);
  // The second use is taken by another process (the scan decoder, through
  // the emulator in cross builds; a shell starts it as popen does).
  const char *emu = std::getenv("SIMAP_EMULATOR");
  std::string cmd = std::string(emu ? emu : "") + " '" + SIMAP_SCAN_PATH + "' ath0 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  std::string out;
  char line[512];
  while (std::fgets(line, sizeof line, p)) out += line;
  pclose(p);
  EXPECT_NE(out.find("scan request: " + std::string(std::strerror(EBUSY))), std::string::npos)
      << "second use not seen by another process: " << out;
  EXPECT_EQ(wireless_req(SIOCSIWSCAN, "ath0", nullptr, 0).ret, 0);
  EXPECT_EQ(wireless_req(SIOCSIWSCAN, "ath0", nullptr, 0).ret, 0);
  // The fault names ath0 only.
  EXPECT_EQ(wireless_req(SIOCSIWSCAN, "ath1", nullptr, 0).ret, 0);
}

TEST(Faults, AlwaysFaultKeepsFailing) {
  std::vector<uint8_t> buf(simap::kScanReplyMax);
  for (int i = 0; i < 3; ++i) {
    uint16_t len = 0;
    Result r = scan_results("ath1", buf, simap::kScanReplyMax, &len);
    EXPECT_EQ(r.ret, -1);
    EXPECT_EQ(r.err, EIO);
  }
}

TEST(Faults, RangeFaultMakesWirelessToolsFail) {
  int sk = iw_sockets_open();
  ASSERT_GE(sk, 0);
  iwrange range;
  EXPECT_LT(iw_get_range_info(sk, "ath2", &range), 0);
  // Old driver: a version below 16 reads as version 9.
  ASSERT_EQ(iw_get_range_info(sk, "ath0", &range), 0);
  EXPECT_LT(range.we_version_compiled, 14);
  iw_sockets_close(sk);
}

TEST(Faults, FaultOnARequestTheLibraryDoesNotAnswer) {
  Sock s;
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  std::strcpy(ifr.ifr_name, "lo");
  errno = 0;
  EXPECT_EQ(ioctl(s.fd, SIOCGIFMTU, &ifr), -1);
  EXPECT_EQ(errno, ENETDOWN);
  EXPECT_EQ(ioctl(s.fd, SIOCGIFMTU, &ifr), 0);  // count 1
  EXPECT_EQ(ifr.ifr_mtu, 65536);
}

TEST(Faults, E2bigWhenTheBufferIsShortAndTheRadioSaysSo) {
  // wifi2 (ath2's radio) answers E2BIG instead of truncating.
  std::vector<uint8_t> buf(simap::kScanReplyMax);
  uint16_t full = 0;
  ASSERT_EQ(scan_results("wifi2", buf, simap::kScanReplyMax, &full).ret, 0);
  uint16_t len = 0;
  Result r = scan_results("wifi2", buf, static_cast<uint16_t>(full - 1), &len);
  EXPECT_EQ(r.ret, -1);
  EXPECT_EQ(r.err, E2BIG);
  EXPECT_EQ(len, full);
}

TEST(Faults, RawReplyIsPassedAsGiven) {
  // wifi1's model gives a raw 40-byte reply: shorter than one entry.
  std::vector<uint8_t> buf(simap::kScanReplyMax);
  uint16_t len = 0;
  ASSERT_EQ(scan_results("wifi1", buf, simap::kScanReplyMax, &len).ret, 0);
  EXPECT_EQ(len, 40);
  EXPECT_EQ(buf[0], 0x28);
}

// ---- a model that cannot be loaded ----

TEST(BadModel, AnsweredRequestsFailWithEioOthersPassThrough) {
  std::vector<uint8_t> buf(512);
  Result r = wireless_req(SIOCGIWRANGE, "ath0", buf.data(), 512);
  EXPECT_EQ(r.ret, -1);
  EXPECT_EQ(r.err, EIO);
  r = wireless_req(simap::kReqScanResults, "ath0", buf.data(), 512);
  EXPECT_EQ(r.err, EIO);
  Sock s;
  struct ifreq ifr;
  std::memset(&ifr, 0, sizeof ifr);
  std::strcpy(ifr.ifr_name, "lo");
  ASSERT_EQ(ioctl(s.fd, SIOCGIFMTU, &ifr), 0);
  EXPECT_EQ(ifr.ifr_mtu, 65536);
}

// ---- the modelled uptime ----

long uptime_now() {
  struct sysinfo si;
  std::memset(&si, 0, sizeof si);
  EXPECT_EQ(sysinfo(&si), 0);
  EXPECT_GT(si.totalram, 0ul) << "the other fields are the kernel's";
  return si.uptime;
}

// Sleeps for real, past any time library (whose sleep would be scaled).
void real_sleep_ms(long ms) {
  struct timespec ts = {static_cast<time_t>(ms / 1000), (ms % 1000) * 1000000L};
  syscall(SYS_nanosleep, &ts, nullptr);
}

TEST(UptimeFrozen, SysinfoReportsTheModelsUptimeWhateverTheTime) {
  EXPECT_EQ(uptime_now(), 123456);
  real_sleep_ms(1200);
  EXPECT_EQ(uptime_now(), 123456);
}

TEST(UptimeAdvance, StartsAtTheModelsUptimeAndRunsWithTheProcess) {
  long u0 = uptime_now();
  // The process started a little before this test (slower under emulation).
  EXPECT_GE(u0, 2000000000L);
  EXPECT_LE(u0, 2000000000L + 10);
  real_sleep_ms(2100);
  long u1 = uptime_now();
  EXPECT_GE(u1 - u0, 2);
  EXPECT_LE(u1 - u0, 4);
}

// The uptime of a process that runs under libfaketime at 100 times the real
// rate advances at that rate: the child waits (for real, 1 ms at a time,
// at most 3 s) until its uptime has gone 60 s on, which takes 0.6 s.
TEST(UptimeAdvance, FollowsTheClockOfALibfaketimeProcess) {
  if (!*SIMAP_FAKETIME_LIB || access(SIMAP_FAKETIME_LIB, R_OK) != 0)
    GTEST_SKIP() << "no libfaketime for this build";
  const char *emu = std::getenv("SIMAP_EMULATOR");
  std::string libs = std::string(SIMAP_PRELOAD_LIB) + ":" + SIMAP_FAKETIME_LIB;
  std::string cmd;
  if (emu && *emu) {
    cmd = std::string("env -u QEMU_SET_ENV ") + emu + " -E 'LD_PRELOAD=" + libs +
          "' -E 'FAKETIME=+0 x100'";
  } else {
    cmd = "LD_PRELOAD='" + libs + "' FAKETIME='+0 x100'";
  }
  cmd += std::string(" '") + SIMAP_SELF_PATH + "' --uptime-child 60 2>&1";
  FILE *p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[256] = {0};
  std::string out;
  while (std::fgets(line, sizeof line, p)) out += line;
  ASSERT_EQ(pclose(p), 0) << out;
  long u0 = 0, u1 = 0, waits = 0;
  ASSERT_EQ(std::sscanf(out.c_str(), "%ld %ld %ld", &u0, &u1, &waits), 3) << out;
  EXPECT_GE(u0, 2000000000L) << out;
  EXPECT_GE(u1 - u0, 60) << out;
  EXPECT_LT(waits, 3000) << "uptime went on at the real rate: " << out;
}

// The child of the test above: prints its first uptime, the uptime once it
// has advanced by `seconds` (or after 3000 real waits of 1 ms), and the
// number of waits.
int uptime_child(long seconds) {
  struct sysinfo si;
  if (sysinfo(&si) != 0) return 1;
  long u0 = si.uptime;
  long waits = 0;
  for (; waits < 3000; ++waits) {
    if (sysinfo(&si) != 0) return 1;
    if (si.uptime - u0 >= seconds) break;
    real_sleep_ms(1);
  }
  std::printf("%ld %ld %ld\n", u0, static_cast<long>(si.uptime), waits);
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  if (argc == 3 && std::strcmp(argv[1], "--uptime-child") == 0) {
    return uptime_child(std::strtol(argv[2], nullptr, 10));
  }
  // The driver library reads SIMAP_MODEL at its first request, so a model
  // given here replaces simap-run's one for this process.
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], "--model-override=", 17) == 0) setenv("SIMAP_MODEL", argv[i] + 17, 1);
  }
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
