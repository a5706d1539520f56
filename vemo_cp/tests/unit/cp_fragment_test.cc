// IP fragments: only a frame with fragment offset 0 carries ports to judge.
// Later fragments are payload only: dropped from a station that has not
// logged in, passed to one that has an entry, dropped to an address that
// has none. A first fragment of several is judged like a
// whole frame but never rewritten.
#include "cp_test_util.h"

namespace cptest {
namespace {

constexpr uint16_t kLater = 0x0003;   // offset 24 bytes, last fragment
constexpr uint16_t kMiddle = 0x2003;  // offset 24 bytes, more follow
constexpr uint16_t kFirst = 0x2000;   // offset 0, more follow
constexpr uint16_t kDontFragment = 0x4000;

// The frame of s with the IPv4 flags and fragment offset field set.
Frame Fragment(const FrameDesc &s, uint16_t field) {
  Frame f(s);
  f.bytes[14 + 6] = static_cast<uint8_t>(field >> 8);
  f.bytes[14 + 7] = static_cast<uint8_t>(field);
  FixChecksums(f.bytes.data());
  return f;
}

struct FragCase {
  const char *name;
  bool rx;
  bool known;  // the station has an entry (not authorised)
  FrameDesc frame;
  uint16_t field;
  int want;  // the frame is unchanged in every case
};

class CpFragments : public CpHooks {};

TEST_F(CpFragments, OnlyOffsetZeroIsJudgedByPortsAndNoFragmentIsRewritten) {
  FrameDesc web = FromSta(6, 40001, 80);
  const FragCase cases[] = {
      {"rx later fragment that looks like DNS", true, true, FromSta(17, 40000, 53), kLater, 1},
      {"rx middle fragment that looks like DHCP", true, true, FromSta(17, 68, 67), kMiddle, 1},
      {"rx later fragment that looks like port 80", true, true, web, kLater, 1},
      {"rx later fragment to the portal's ports", true, true, FromSta(6, 40000, 8080, kPortalIp),
       kLater, 1},
      {"tx later fragment of a DNS answer", false, true, ToSta(17, 53, 40000), kLater, 0},
      {"tx later fragment that looks like port 80", false, true, ToSta(6, 80, 40000), kMiddle, 0},
      {"tx later fragment to a station without entry", false, false, ToSta(17, 1, 2), kLater, 1},
      {"tx middle fragment to a station without entry", false, false, ToSta(6, 80, 40000), kMiddle,
       1},
      {"rx first fragment of a DNS query", true, true, FromSta(17, 40002, 53), kFirst, 0},
      {"rx first fragment of a web request", true, true, web, kFirst, 1},
      {"rx first fragment to the portal", true, true, FromSta(6, 40000, 8080, kPortalIp), kFirst,
       0},
      {"tx first fragment of a portal answer", false, true, ToSta(6, 8080, 40000, kPortalIp),
       kFirst, 0},
      {"tx first fragment of a web answer", false, true, ToSta(6, 80, 40000), kFirst, 1},
  };
  for (const FragCase &c : cases) {
    SCOPED_TRACE(c.name);
    vemo_cp_sta_del_all(Vap(0));
    if (c.known) {
      // Not authorised, with a redirect slot for source port 40000.
      Frame slot(FromSta(6, 40000, 80));
      ASSERT_EQ(0, Rx(slot));
    }
    Frame f = Fragment(c.frame, c.field);
    const std::vector<uint8_t> before = f.bytes;
    EXPECT_EQ(c.want, c.rx ? Rx(f) : Tx(f));
    EXPECT_EQ(before, f.bytes);
  }
}

TEST_F(CpFragments, DontFragmentIsAWholeFrame) {
  Frame f = Fragment(FromSta(6, 40000, 80), kDontFragment);
  ASSERT_EQ(0, Rx(f));
  EXPECT_EQ(kPortalIp, Get32(f.bytes.data() + 14 + 16));
  EXPECT_TRUE(L4ChecksumOk(f.bytes.data() + 14));
}

TEST_F(CpFragments, AuthorisedStationsFragmentsPass) {
  ASSERT_EQ(0, Control(0, STA_AUTH, kSta));
  Frame later = Fragment(FromSta(17, 1, 2), kLater);
  EXPECT_EQ(0, Rx(later));
  Frame first = Fragment(FromSta(6, 40000, 80), kFirst);
  const std::vector<uint8_t> before = first.bytes;
  EXPECT_EQ(0, Rx(first));
  EXPECT_EQ(before, first.bytes);
}

// A later fragment from the station neither refreshes its activity nor takes
// a redirect slot.
TEST_F(CpFragments, LaterFragmentsLeaveTheStationAlone) {
  Frame slot(FromSta(6, 40000, 80));
  ASSERT_EQ(0, Rx(slot));
  cp_sta before = *Sta();
  cp_uspace_clock_set(kNow + 50);
  Frame later = Fragment(FromSta(6, 40009, 80, Ip(198, 51, 100, 9)), kLater);
  EXPECT_EQ(1, Rx(later));
  EXPECT_EQ(before.activity, Sta()->activity);
  EXPECT_EQ(before.next_slot, Sta()->next_slot);
}

}  // namespace
}  // namespace cptest
