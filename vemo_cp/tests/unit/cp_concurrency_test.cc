// Hooks reading the portal settings and allowed-destination lists while
// control requests rewrite them: no reader may see half of an update.
#include <atomic>
#include <cstring>
#include <thread>

#include "cp_test_util.h"

namespace cptest {
namespace {

class CpConcurrency : public CpTest {};

const Mac kSta{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};

FrameDesc Web(uint32_t daddr) {
  FrameDesc s;
  s.src = kSta;
  s.proto = 6;
  s.saddr = Ip(192, 168, 1, 50);
  s.daddr = daddr;
  s.sport = 40000;
  s.dport = 80;
  return s;
}

TEST_F(CpConcurrency, RedirectNeverUsesHalfAPortalMacOrAddress) {
  const Mac a{{0x02, 0xaa, 0xaa, 0xaa, 0xaa, 0xaa}};
  const Mac b{{0x02, 0xbb, 0xbb, 0xbb, 0xbb, 0xbb}};
  ASSERT_EQ(0, Control(0, SET_PORTAL_MAC, a));
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 100000 && !stop; i++) {
      Control(0, SET_PORTAL_MAC, (i & 1) ? a : b);
      Control(0, SET_PORTAL_IP, Mac{}, (i & 1) ? 0x0a0a0a0au : 0x0b0b0b0bu);
    }
    stop = true;
  });
  int bad = 0, runs = 0;
  const Frame proto(Web(Ip(203, 0, 113, 5)));
  while (!stop && runs < 1000000) {
    Frame f = proto;
    ASSERT_EQ(0, Rx(f));
    runs++;
    const uint8_t *d = f.bytes.data();
    bool mac_whole = std::memcmp(d, a.b, 6) == 0 || std::memcmp(d, b.b, 6) == 0;
    uint32_t ip = Get32(d + 30);
    bool ip_whole = ip == 0x0a0a0a0au || ip == 0x0b0b0b0bu || ip == 0;
    if (!mac_whole || !ip_whole || !L4ChecksumOk(d + 14)) bad++;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(0, bad) << "of " << runs;
}

// Two uploads alternate; only a reader that mixed the address of one with
// the mask of the other would let the frame through unredirected.
TEST_F(CpConcurrency, AllowListNeverSeenHalfWritten) {
  static cp_allow_addrs_req x, y;
  std::memset(&x, 0, sizeof(x));
  std::memset(&y, 0, sizeof(y));
  for (int e = 0; e < CP_ALLOW_NUM; e++) {
    x.vap[0][e] = {Ip(10, 0, 0, 0), 0xffffffffu};
    y.vap[0][e] = {Ip(10, 9, 0, 0), 0xffffff00u};
  }
  std::atomic<bool> stop{false};
  std::thread writer([&] {
    for (int i = 0; i < 20000 && !stop; i++) Ioctl(CP_IOC_SET_ALLOW_ADDRS, (i & 1) ? &x : &y);
    stop = true;
  });
  int passed_unchanged = 0, runs = 0;
  const Frame proto(Web(Ip(10, 0, 0, 5)));
  while (!stop && runs < 1000000) {
    Frame f = proto;
    ASSERT_EQ(0, Rx(f));
    runs++;
    if (f.bytes == proto.bytes) passed_unchanged++;
  }
  stop = true;
  writer.join();
  EXPECT_EQ(0, passed_unchanged) << "of " << runs;
}

}  // namespace
}  // namespace cptest
