// The packet hooks: which frames pass, the redirect to the portal and the
// rewrite of its answers (exact bytes, checksums checked independently),
// and frames too short for what the checks read.
#include <cstring>
#include <functional>
#include <string>

#include "cp_test_util.h"

namespace cptest {
namespace {

TEST(CpChecksum, IndependentChecksumMatchesAKnownHeader) {
  const uint8_t hdr[20] = {0x45, 0x00, 0x00, 0x73, 0x00, 0x00, 0x40, 0x00, 0x40, 0x11,
                           0xb8, 0x61, 0xc0, 0xa8, 0x00, 0x01, 0xc0, 0xa8, 0x00, 0xc7};
  EXPECT_TRUE(IpChecksumOk(hdr));
  uint8_t zeroed[20];
  std::memcpy(zeroed, hdr, 20);
  zeroed[10] = zeroed[11] = 0;
  EXPECT_EQ(0xb861, InetChecksum(zeroed, 20));
}

TEST_F(CpHooks, ArpFromUnauthorisedStationPassesAndCreatesEntry) {
  FrameDesc s = FromSta(6, 1, 2);
  s.ethertype = 0x0806;
  EXPECT_EQ(0, Unchanged(true, s));
  ASSERT_NE(nullptr, Sta());
  EXPECT_EQ(0u, Sta()->auth);
  EXPECT_EQ(1, Vap(0)->sta_count);
}

struct PassCase {
  const char *name;
  bool rx;
  std::function<FrameDesc()> make;
  int want;
};

TEST_F(CpHooks, WhatPassesForAnUnauthorisedStation) {
  auto eth = [](FrameDesc s, uint16_t type) {
    s.ethertype = type;
    return s;
  };
  const PassCase cases[] = {
      {"rx arp", true, [&] { return eth(FromSta(6, 1, 2), 0x0806); }, 0},
      {"rx eapol", true, [&] { return eth(FromSta(6, 1, 2), 0x888E); }, 0},
      {"rx dhcp", true, [] { return FromSta(17, 68, 67, 0xffffffffu); }, 0},
      {"rx dhcp reversed", true, [] { return FromSta(17, 67, 68); }, 1},
      {"rx dns", true, [] { return FromSta(17, 40000, 53); }, 0},
      {"rx mdns port", true, [] { return FromSta(17, 5353, 5353); }, 1},
      {"rx dns over tcp", true, [] { return FromSta(6, 40000, 53); }, 1},
      {"rx ssh", true, [] { return FromSta(6, 40000, 22); }, 1},
      {"rx icmp", true, [] { return FromSta(1, 0, 0); }, 1},
      {"rx ipv6", true, [&] { return eth(FromSta(6, 40000, 80), 0x86DD); }, 1},
      {"tx arp", false, [&] { return eth(ToSta(6, 1, 2), 0x0806); }, 0},
      {"tx eapol", false, [&] { return eth(ToSta(6, 1, 2), 0x888E); }, 0},
      {"tx dhcp", false, [] { return ToSta(17, 67, 68); }, 0},
      {"tx dhcp reversed", false, [] { return ToSta(17, 68, 67); }, 1},
      {"tx dns answer", false, [] { return ToSta(17, 53, 40000); }, 0},
      {"tx udp 5353", false, [] { return ToSta(17, 5353, 40000); }, 1},
      {"tx web from a server", false, [] { return ToSta(6, 80, 40000); }, 1},
      {"tx ipv6", false, [&] { return eth(ToSta(6, 80, 40000), 0x86DD); }, 1},
  };
  for (const PassCase &c : cases) {
    vemo_cp_sta_del_all(Vap(0));
    // The station exists and is not authorised.
    ASSERT_NE(nullptr, vemo_cp_sta_add(Vap(0), kSta.b));
    EXPECT_EQ(c.want, Unchanged(c.rx, c.make())) << c.name;
    EXPECT_EQ(1, Vap(0)->sta_count) << c.name;
  }
}

TEST_F(CpHooks, FramesToAStationWithoutEntry) {
  FrameDesc arp = ToSta(6, 1, 2);
  arp.ethertype = 0x0806;
  EXPECT_EQ(0, Unchanged(false, arp));
  EXPECT_EQ(0, Unchanged(false, ToSta(17, 53, 40000)));
  EXPECT_EQ(1, Unchanged(false, ToSta(6, 80, 40000)));
  EXPECT_EQ(1, Unchanged(false, ToSta(6, 8080, 40000, kPortalIp)));  // portal, no station
  EXPECT_EQ(1, Unchanged(false, ToSta(1, 0, 0)));
  EXPECT_EQ(0, Vap(0)->sta_count);  // the transmit hook adds nobody
}

TEST_F(CpHooks, AuthorisedStationPassesEverythingUnchanged) {
  ASSERT_EQ(0, Control(0, STA_AUTH, kSta));
  FrameDesc v6 = FromSta(6, 40000, 80);
  v6.ethertype = 0x86DD;
  EXPECT_EQ(0, Unchanged(true, v6));
  EXPECT_EQ(0, Unchanged(true, FromSta(6, 40000, 80)));  // not redirected
  EXPECT_EQ(0, Unchanged(true, FromSta(6, 40000, 22)));
  EXPECT_EQ(0, Unchanged(true, FromSta(1, 0, 0)));
  EXPECT_EQ(0, Unchanged(false, ToSta(6, 8080, 40000, kPortalIp)));
  EXPECT_EQ(0, Unchanged(false, ToSta(6, 22, 40000)));
  // Too short for anything but its addresses: still passes.
  uint8_t shortf[12];
  std::memcpy(shortf, kGw.b, 6);
  std::memcpy(shortf + 6, kSta.b, 6);
  Frame rx(shortf, 12);
  EXPECT_EQ(0, Rx(rx));
  Frame tx(kSta.b, 6);
  EXPECT_EQ(0, Tx(tx));
  // De-authorised: web traffic is redirected again.
  ASSERT_EQ(0, Control(0, STA_DEAUTH, kSta));
  Frame web(FromSta(6, 40000, 80));
  EXPECT_EQ(0, Rx(web));
  EXPECT_EQ(0, std::memcmp(web.bytes.data(), kPortalMac.b, 6));
}

struct RedirectCase {
  uint16_t dport;
  uint16_t portal_port;
  size_t payload;
  uint8_t ihl_words;
};

TEST_F(CpHooks, RedirectToPortalAndRewriteOfTheAnswerExactBytes) {
  const RedirectCase cases[] = {
      {80, 8080, 32, 5},    {443, 8443, 32, 5},
      {80, 8080, 0, 5},     {80, 8080, 101, 7},  // odd length, IPv4 options
      {443, 8443, 1446, 5},                      // a 1500-byte packet
  };
  for (const RedirectCase &c : cases) {
    SCOPED_TRACE("port " + std::to_string(c.dport) + " payload " + std::to_string(c.payload));
    vemo_cp_sta_del_all(Vap(0));
    cp_uspace_clock_set(kNow + 10);
    FrameDesc req = FromSta(6, 40000, c.dport);
    req.payload = c.payload;
    req.ihl_words = c.ihl_words;
    Frame fr(req);
    ASSERT_EQ(0, Rx(fr));
    FrameDesc want = req;
    want.dst = kPortalMac;
    want.daddr = kPortalIp;
    want.dport = c.portal_port;
    Frame expect(want);
    EXPECT_EQ(expect.bytes, fr.bytes);
    EXPECT_TRUE(IpChecksumOk(fr.bytes.data() + 14));
    EXPECT_TRUE(L4ChecksumOk(fr.bytes.data() + 14));
    EXPECT_EQ(1, fr.f.csum_changed);

    cp_sta *s = Sta();
    ASSERT_NE(nullptr, s);
    EXPECT_EQ(kStaIp, s->ip);
    EXPECT_EQ(kNow + 10, s->activity);
    EXPECT_EQ(1u, s->next_slot);
    EXPECT_EQ(1, s->slots[0].used);
    EXPECT_EQ(40000, s->slots[0].sport);
    EXPECT_EQ(kServer, s->slots[0].orig_ip);
    EXPECT_EQ(c.dport == 443 ? 1 : 0, s->slots[0].was_443);

    // The portal answers the station's port 40000.
    FrameDesc ans = ToSta(6, c.portal_port, 40000, kPortalIp);
    ans.payload = c.payload;
    ans.ihl_words = c.ihl_words;
    Frame back(ans);
    ASSERT_EQ(0, Tx(back));
    FrameDesc want_back = ans;
    want_back.saddr = kServer;
    want_back.sport = c.dport;
    Frame expect_back(want_back);
    EXPECT_EQ(expect_back.bytes, back.bytes);
    EXPECT_TRUE(IpChecksumOk(back.bytes.data() + 14));
    EXPECT_TRUE(L4ChecksumOk(back.bytes.data() + 14));
  }
}

// Entries are not zeroed when taken: a new station's entry must start as a
// new station whether its block is new (filled with junk by the user-space
// cache) or the last one freed, here a station that was authorised, seen,
// had learnt an address and held all 16 redirect slots.
TEST_F(CpHooks, ANewStationStartsCleanInAFreshOrAReusedEntry) {
  const Mac other{{0x02, 0x11, 0x22, 0x33, 0x44, 0x66}};
  for (bool reused : {false, true}) {
    SCOPED_TRACE(reused ? "reused entry" : "fresh entry");
    cp_sta *old = nullptr;
    if (reused) {
      for (uint16_t p = 0; p < CP_SLOT_NUM; p++) {
        Frame web(FromSta(6, static_cast<uint16_t>(40000 + p), 80));
        ASSERT_EQ(0, Rx(web));
      }
      cp_uspace_clock_set(kNow + 7);
      ASSERT_EQ(0, Control(0, STA_AUTH, kSta));
      old = Sta();
      ASSERT_NE(nullptr, old);
      ASSERT_EQ(1u, old->auth);
      ASSERT_EQ(1, old->slots[CP_SLOT_NUM - 1].used);
      ASSERT_EQ(0, Ioctl(CP_IOC_CLEAR_ALL, nullptr));
    }
    FrameDesc arp = FromSta(6, 1, 2);
    arp.ethertype = 0x0806;
    arp.src = other;
    EXPECT_EQ(0, Unchanged(true, arp));
    cp_sta *s = Find(0, other);
    ASSERT_NE(nullptr, s);
    if (reused) {
      ASSERT_EQ(old, s) << "the cache handed out another block";
    }
    EXPECT_EQ(0, std::memcmp(s->mac, other.b, 6));
    EXPECT_EQ(0u, s->ip);
    EXPECT_EQ(0u, s->auth);
    EXPECT_EQ(0u, s->activity);
    EXPECT_EQ(0u, s->last_seen);
    EXPECT_EQ(0u, s->next_slot);
    const cp_redirect_slot none[CP_SLOT_NUM] = {};
    EXPECT_EQ(0, std::memcmp(none, s->slots, sizeof(none)));
    EXPECT_EQ(0, s->age_auth);
    EXPECT_EQ(0, s->age_seen);
    // What the old entry held shows nowhere: no address to find it by and
    // no slot for the portal's answer.
    EXPECT_EQ(nullptr, vemo_cp_sta_find_ip(Vap(0), kStaIp));
    FrameDesc ans = ToSta(6, 8080, 40000, kPortalIp);
    ans.dst = other;
    EXPECT_EQ(0, Unchanged(false, ans));
    EXPECT_EQ(1, Vap(0)->sta_count);
    ASSERT_EQ(0, Ioctl(CP_IOC_CLEAR_ALL, nullptr));
    cp_uspace_clock_set(kNow);
  }
}

TEST_F(CpHooks, SlotIsKeptPerSourcePortAndRingOverwritesTheOldest) {
  Frame first(FromSta(6, 40000, 80));
  ASSERT_EQ(0, Rx(first));
  // Same source port to another server: the slot stays as it was.
  Frame second(FromSta(6, 40000, 443, Ip(198, 18, 0, 1)));
  ASSERT_EQ(0, Rx(second));
  EXPECT_EQ(8443, Get16(second.bytes.data() + 14 + 20 + 2));
  EXPECT_EQ(1u, Sta()->next_slot);
  EXPECT_EQ(kServer, Sta()->slots[0].orig_ip);
  EXPECT_EQ(0, Sta()->slots[0].was_443);
  // 16 more ports: the 17th distinct one overwrites slot 0.
  for (uint16_t p = 1; p <= 16; p++) {
    Frame f(FromSta(6, static_cast<uint16_t>(50000 + p), 80));
    ASSERT_EQ(0, Rx(f));
  }
  EXPECT_EQ(17u, Sta()->next_slot);
  EXPECT_EQ(50016, Sta()->slots[0].sport);
  // The portal's answer to port 40000 now has no slot: passes unchanged.
  EXPECT_EQ(0, Unchanged(false, ToSta(6, 8080, 40000, kPortalIp)));
  Frame ans(ToSta(6, 8080, 50001, kPortalIp));
  ASSERT_EQ(0, Tx(ans));
  EXPECT_EQ(kServer, Get32(ans.bytes.data() + 14 + 12));
}

TEST_F(CpHooks, TalkingToThePortalDirectlyClearsTheSlots) {
  Frame web(FromSta(6, 40000, 80));
  ASSERT_EQ(0, Rx(web));
  cp_uspace_clock_set(kNow + 30);
  EXPECT_EQ(0, Unchanged(true, FromSta(6, 40001, 8443, kPortalIp)));
  EXPECT_EQ(0u, Sta()->next_slot);
  EXPECT_EQ(0, Sta()->slots[0].used);
  EXPECT_EQ(kNow + 30, Sta()->activity);
  EXPECT_EQ(kStaIp, Sta()->ip);
  // The portal's port to some other address is not the portal.
  Frame other(FromSta(6, 40000, 8080, Ip(10, 0, 0, 2)));
  EXPECT_EQ(1, Rx(other));
}

TEST_F(CpHooks, AllowedDestinationWithoutPortLetsWebThrough) {
  SetAllow(0, 7, Ip(198, 51, 100, 0), 0xffffff00u, 0);
  cp_uspace_clock_set(kNow + 3);
  EXPECT_EQ(0, Unchanged(true, FromSta(6, 40000, 80, Ip(198, 51, 100, 7))));
  EXPECT_EQ(kNow + 3, Sta()->activity);
  EXPECT_EQ(kStaIp, Sta()->ip);
  EXPECT_EQ(0, Unchanged(true, FromSta(6, 40000, 443, Ip(198, 51, 100, 7))));
  EXPECT_EQ(0, Unchanged(false, ToSta(6, 80, 40000, Ip(198, 51, 100, 7))));
  EXPECT_EQ(0, Unchanged(false, ToSta(6, 443, 40000, Ip(198, 51, 100, 7))));
  // Only web traffic: other ports to the same server are dropped.
  EXPECT_EQ(1, Unchanged(true, FromSta(6, 40000, 8080, Ip(198, 51, 100, 7))));
  // Web answers from it reach a station that has no entry.
  vemo_cp_sta_del_all(Vap(0));
  EXPECT_EQ(0, Unchanged(false, ToSta(6, 80, 40000, Ip(198, 51, 100, 7))));
  // Another VAP's list does not apply.
  Frame other(FromSta(6, 40000, 80, Ip(198, 51, 100, 7)));
  ASSERT_EQ(0, Rx(other, 1));
  EXPECT_EQ(0, std::memcmp(other.bytes.data(), kPortalMac.b, 6));
}

TEST_F(CpHooks, AllowedDestinationWithPort) {
  SetAllow(0, 0, Ip(198, 51, 100, 0), 0xffffff00u, 8080);
  cp_uspace_clock_set(kNow + 4);
  EXPECT_EQ(0, Unchanged(true, FromSta(6, 40000, 8080, Ip(198, 51, 100, 7))));
  EXPECT_EQ(kNow + 4, Sta()->activity);
  cp_uspace_clock_set(kNow + 6);
  EXPECT_EQ(0, Unchanged(false, ToSta(6, 8080, 40000, Ip(198, 51, 100, 7))));
  EXPECT_EQ(kNow + 6, Sta()->activity);
  // Web traffic to that server is still redirected.
  Frame web(FromSta(6, 40000, 80, Ip(198, 51, 100, 7)));
  ASSERT_EQ(0, Rx(web));
  EXPECT_EQ(kPortalIp, Get32(web.bytes.data() + 14 + 16));
  // UDP to the port is not covered.
  EXPECT_EQ(1, Unchanged(true, FromSta(17, 40000, 8080, Ip(198, 51, 100, 7))));
  // Answers from the allowed server pass even to a station without entry.
  vemo_cp_sta_del_all(Vap(0));
  EXPECT_EQ(0, Unchanged(false, ToSta(6, 8080, 40000, Ip(198, 51, 100, 7))));
  // Even an entry naming port 80 itself lets no web request through: the
  // web check comes before the address-and-port check.
  SetAllow(0, 0, Ip(198, 51, 100, 0), 0xffffff00u, 80);
  Frame web80(FromSta(6, 40000, 80, Ip(198, 51, 100, 7)));
  ASSERT_EQ(0, Rx(web80));
  EXPECT_EQ(kPortalIp, Get32(web80.bytes.data() + 14 + 16));
}

TEST_F(CpHooks, UnusedAllowEntriesMatchNothing) {
  // addr 0 marks an unused entry, even with mask 0 that would match all.
  SetAllow(0, 0, 0, 0, 0);
  SetAllow(0, 1, 0, 0, 8080);
  Frame web(FromSta(6, 40000, 80));
  ASSERT_EQ(0, Rx(web));
  EXPECT_EQ(kPortalIp, Get32(web.bytes.data() + 14 + 16));
  EXPECT_EQ(1, Unchanged(true, FromSta(6, 40000, 8080)));
}

TEST_F(CpHooks, StaAuthLetsTheNextFramePassAtOnce) {
  ASSERT_EQ(0, Control(2, STA_AUTH, kSta));
  EXPECT_EQ(0, Unchanged(true, FromSta(6, 40000, 22), 2));
  EXPECT_EQ(0, Unchanged(false, ToSta(6, 22, 40000), 2));
}

TEST_F(CpHooks, VapIndexIsRadioTimesEightPlusVap) {
  EXPECT_EQ(0, Unchanged(true, FromSta(17, 40000, 53), 8 + 3));
  EXPECT_NE(nullptr, Find(11, kSta));
  EXPECT_EQ(nullptr, Find(3, kSta));
}

TEST_F(CpHooks, OutOfRangeVapIsDropped) {
  Frame f(FromSta(17, 40000, 53));
  EXPECT_EQ(1, vemo_cp_rx_process(f.get(), 3, 0));
  EXPECT_EQ(1, vemo_cp_rx_process(f.get(), 2, 8));
  EXPECT_EQ(1, vemo_cp_rx_process(f.get(), -1, 7));
  EXPECT_EQ(1, vemo_cp_tx_process(f.get(), 0, -1));
  // radio * 8 wrapping around to 0 must not select VAP 0.
  EXPECT_EQ(1, vemo_cp_rx_process(f.get(), 0x20000000, 0));
  EXPECT_EQ(1, vemo_cp_rx_process(f.get(), 0x7fffffff, 0x7fffffff));
  for (int v = 0; v < CP_VAP_NUM; v++) EXPECT_EQ(0, Vap(v)->sta_count);
}

TEST_F(CpHooks, NoMemoryForANewStationDropsTheFrame) {
  cp_uspace_fail_alloc(0, 1);
  FrameDesc arp = FromSta(6, 1, 2);
  arp.ethertype = 0x0806;
  EXPECT_EQ(1, Unchanged(true, arp));
  EXPECT_TRUE(cp_uspace_log_contains("Failed to alloc new memory for sta entry.\n"));
  EXPECT_TRUE(cp_uspace_log_contains("Failed to create new sta in vemo_cp module.\n"));
  EXPECT_EQ(0, Vap(0)->sta_count);
}

// A flood of new stations while memory is short: the messages it causes
// are limited to a few a second, with the same texts; control requests'
// messages (also the table's own, when STA_AUTH adds a station) are not
// limited.
TEST_F(CpHooks, MessagesCausedByFramesAreRateLimited) {
  cp_uspace_fail_alloc(0, -1);
  FrameDesc arp = FromSta(6, 1, 2);
  arp.ethertype = 0x0806;
  auto flood = [&](uint32_t first) {
    for (uint32_t i = 0; i < 500; i++) {
      arp.src = MacN(first + i);
      Frame f(arp);
      ASSERT_EQ(1, Rx(f));
    }
  };
  flood(0);
  ASSERT_EQ(CP_FRAME_LOG_BURST, cp_uspace_log_count());
  EXPECT_TRUE(cp_uspace_log_contains("Failed to alloc new memory for sta entry.\n"));
  EXPECT_TRUE(cp_uspace_log_contains("Failed to create new sta in vemo_cp module.\n"));
  for (int i = 0; i < 3; i++) EXPECT_EQ(-EINVAL, Control(24, SET_PORTAL_IP, Mac{}));
  EXPECT_EQ(CP_FRAME_LOG_BURST + 3, cp_uspace_log_count());
  // STA_AUTH failing for want of memory logs both of its messages each time.
  for (int i = 0; i < 3; i++) EXPECT_EQ(-ENOMEM, Control(0, STA_AUTH, MacN(900 + i)));
  EXPECT_EQ(CP_FRAME_LOG_BURST + 9, cp_uspace_log_count());
  char last[80];
  cp_uspace_log_get(cp_uspace_log_count() - 2, last, sizeof(last));
  EXPECT_STREQ("Failed to alloc new memory for sta entry.\n", last);
  // The next interval has a new budget.
  cp_uspace_clock_set(kNow + CP_FRAME_LOG_INTERVAL_S);
  flood(1000);
  EXPECT_EQ(2 * CP_FRAME_LOG_BURST + 9, cp_uspace_log_count());
  EXPECT_EQ(0, Vap(0)->sta_count);
}

// Frames cut short or with header fields pointing past the data, from an
// unauthorised station: nothing beyond the linear data is read (the buffer
// ends there), the frame is dropped unchanged.
struct Malformed {
  const char *name;
  std::function<void(std::vector<uint8_t> &)> mangle;
  size_t nonlinear;
  bool rx;
};

TEST_F(CpHooks, MalformedFramesOfUnauthorisedStationsAreDropped) {
  auto cut = [](size_t n) { return [n](std::vector<uint8_t> &b) { b.resize(n); }; };
  const Malformed cases[] = {
      {"ethertype cut", cut(13), 0, true},
      {"ipv4 header cut", cut(14 + 19), 0, true},
      {"tcp header cut", cut(14 + 20 + 19), 0, true},
      {"ports only", cut(14 + 20 + 4), 0, true},
      {"ihl 4", [](std::vector<uint8_t> &b) { b[14] = 0x44; }, 0, true},
      {"ihl 0", [](std::vector<uint8_t> &b) { b[14] = 0x40; }, 0, true},
      {"ihl beyond data",
       [](std::vector<uint8_t> &b) {
         b[14] = 0x4f;
         b.resize(14 + 40);
       },
       0, true},
      {"version 6 in ipv4",
       [](std::vector<uint8_t> &b) { b[14] = static_cast<uint8_t>(0x60 | (b[14] & 15)); }, 0, true},
      {"total length below header",
       [](std::vector<uint8_t> &b) {
         b[16] = 0;
         b[17] = 19;
       },
       0, true},
      {"total length without tcp header",
       [](std::vector<uint8_t> &b) {
         b[16] = 0;
         b[17] = 30;
       },
       0, true},
      {"total length beyond data",
       [](std::vector<uint8_t> &b) {
         b[16] = 0x05;
         b[17] = 0xdc;
       },
       0, true},
      {"tx ihl beyond data",
       [](std::vector<uint8_t> &b) {
         b[14] = 0x4f;
         b.resize(14 + 40);
       },
       0, false},
      {"tx tcp header cut", cut(14 + 20 + 10), 0, false},
  };
  for (const Malformed &c : cases) {
    vemo_cp_sta_del_all(Vap(0));
    ASSERT_NE(nullptr, vemo_cp_sta_add(Vap(0), kSta.b));
    FrameDesc s = c.rx ? FromSta(6, 40000, 80) : ToSta(6, 8080, 40000, kPortalIp);
    if (!c.rx) {  // give the station a slot so a rewrite would be possible
      Frame web(FromSta(6, 40000, 80));
      ASSERT_EQ(0, Rx(web));
    }
    Frame fr(s, c.nonlinear);
    c.mangle(fr.bytes);
    fr.bytes.shrink_to_fit();
    std::vector<uint8_t> before = fr.bytes;
    int r = c.rx ? Rx(fr) : Tx(fr);
    EXPECT_EQ(1, r) << c.name;
    EXPECT_EQ(before, fr.bytes) << c.name;
  }
}

TEST_F(CpHooks, ShortFramesAndNonLinearDataThatStillClassify) {
  // Too short to name a station: dropped, no entry made.
  for (size_t n : {0u, 1u, 6u, 11u}) {
    std::vector<uint8_t> b(n, 0x02);
    Frame f(b.data(), n);
    EXPECT_EQ(1, Rx(f)) << n;
  }
  EXPECT_EQ(0, Vap(0)->sta_count);
  Frame tiny(kSta.b, 5);
  EXPECT_EQ(1, Tx(tiny));
  // ARP needs only the EtherType.
  FrameDesc arp = FromSta(6, 1, 2);
  arp.ethertype = 0x0806;
  Frame a(arp);
  a.bytes.resize(14);
  EXPECT_EQ(0, Rx(a));
  // A DNS query whose payload lies outside the linear data still passes:
  // its UDP header is readable.
  FrameDesc dns = FromSta(17, 40000, 53);
  Frame d(dns, 20);
  EXPECT_EQ(0, Rx(d));
  // A portal answer that cannot be rewritten (the frame holds less than its
  // IPv4 total length) goes on unchanged.
  Frame web(FromSta(6, 40000, 80));
  ASSERT_EQ(0, Rx(web));
  Frame ans(ToSta(6, 8080, 40000, kPortalIp));
  ans.bytes.resize(ans.bytes.size() - 10);
  std::vector<uint8_t> before = ans.bytes;
  EXPECT_EQ(0, Tx(ans));
  EXPECT_EQ(before, ans.bytes);
}

TEST_F(CpHooks, PortalSettingsStillZeroRedirectToAddressZero) {
  ASSERT_EQ(0, Control(0, SET_PORTAL_IP, Mac{}, 0));
  ASSERT_EQ(0, Control(0, SET_PORTAL_PORT_80, Mac{}, 0));
  ASSERT_EQ(0, Control(0, SET_PORTAL_PORT_443, Mac{}, 0));
  Frame web(FromSta(6, 40000, 80));
  ASSERT_EQ(0, Rx(web));
  EXPECT_EQ(0u, Get32(web.bytes.data() + 14 + 16));
  EXPECT_EQ(0, Get16(web.bytes.data() + 14 + 20 + 2));
  EXPECT_TRUE(L4ChecksumOk(web.bytes.data() + 14));
}

}  // namespace
}  // namespace cptest
