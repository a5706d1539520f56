// Rewrites carry the IPv4 header checksum over the changed address and the
// TCP checksum over the changed address and port: a right checksum leaves
// with exactly the bytes that summing again gives, a wrong one leaves wrong
// by the same amount, and the payload is not read. Frames whose TCP field
// holds only the pseudo-header sum (checksum left to the hardware), or the
// other form of zero, get their TCP checksum summed again in full.
#include <cstring>
#include <random>

#include "cp_test_util.h"

namespace cptest {
namespace {

class CpChecksumUpdate : public CpHooks {
 protected:
  // The checksum states a frame can come with, and what each must become
  // once the frame is rewritten.
  struct Summed {
    int before, after;
  };
  static constexpr Summed kCarried[] = {{CHECKSUM_NONE, CHECKSUM_NONE},
                                        {CHECKSUM_UNNECESSARY, CHECKSUM_UNNECESSARY},
                                        {CHECKSUM_COMPLETE, CHECKSUM_NONE}};

  // A request and the portal's answer, each through its hook against fresh
  // tables, once in every carried state and once left to the hardware
  // (with only the pseudo-header sum in the field, so that only summing
  // the segment in full can come out right); all must give the same bytes.
  static void ExpectSameEveryWay(const std::vector<uint8_t> &bytes, size_t paged,
                                 const FrameDesc &answer) {
    std::vector<uint8_t> want, want_back;
    RunBoth(bytes, paged, answer, {CHECKSUM_PARTIAL, CHECKSUM_NONE}, &want, &want_back);
    EXPECT_TRUE(L4ChecksumOk(want.data() + 14));
    EXPECT_TRUE(L4ChecksumOk(want_back.data() + 14));
    EXPECT_EQ(IpSummed(want), want);
    EXPECT_EQ(IpSummed(want_back), want_back);
    for (const Summed &s : kCarried) {
      SCOPED_TRACE(s.before);
      std::vector<uint8_t> got, got_back;
      RunBoth(bytes, paged, answer, s, &got, &got_back);
      EXPECT_EQ(want, got);
      EXPECT_EQ(want_back, got_back);
    }
  }
  static void RunBoth(std::vector<uint8_t> bytes, size_t paged, const FrameDesc &answer,
                      const Summed &s, std::vector<uint8_t> *got, std::vector<uint8_t> *got_back) {
    vemo_cp_sta_del_all(Vap(0));
    if (s.before == CHECKSUM_PARTIAL) SetPseudoHeaderSum(bytes.data());
    Frame req(bytes.data(), bytes.size() - paged);
    req.frags.assign(bytes.end() - static_cast<long>(paged), bytes.end());
    req.ip_summed = s.before;
    ASSERT_EQ(0, Rx(req));
    EXPECT_EQ(s.after, req.f.ip_summed);
    *got = req.Whole();
    std::vector<uint8_t> back = Build(answer);
    if (s.before == CHECKSUM_PARTIAL) SetPseudoHeaderSum(back.data());
    Frame ans(back.data(), back.size());
    ans.ip_summed = s.before;
    ASSERT_EQ(0, Tx(ans));
    EXPECT_EQ(s.after, ans.f.ip_summed);
    *got_back = ans.Whole();
  }
  static std::vector<uint8_t> Build(const FrameDesc &s) {
    uint8_t buf[2048];
    size_t n = BuildFrame(s, buf, sizeof(buf));
    return std::vector<uint8_t>(buf, buf + n);
  }
  // The frame with its IPv4 header checksum summed again.
  static std::vector<uint8_t> IpSummed(std::vector<uint8_t> b) {
    FixIpChecksum(b.data());
    return b;
  }
  static size_t L4Off(const std::vector<uint8_t> &b) { return 14 + (b[14] & 15u) * 4u; }
  // Adds v to the 16-bit word at off in one's complement, so that the
  // segment's sum grows by v.
  static void AddToWord(std::vector<uint8_t> &b, size_t off, uint16_t v) {
    uint32_t w = Get16(&b[off]) + v;
    w = (w & 0xffff) + (w >> 16);
    b[off] = static_cast<uint8_t>(w >> 8);
    b[off + 1] = static_cast<uint8_t>(w);
  }
};

TEST_F(CpChecksumUpdate, RandomFramesGiveTheSameBytesEveryWay) {
  std::mt19937 rng(11);
  for (int i = 0; i < 400; i++) {
    FrameDesc req = FromSta(6, static_cast<uint16_t>(1024 + rng() % 60000), rng() % 2 ? 80 : 443,
                            static_cast<uint32_t>(rng()));
    req.saddr = static_cast<uint32_t>(rng());
    req.payload = rng() % 1447;
    req.ihl_words = static_cast<uint8_t>(5 + rng() % 4);
    SCOPED_TRACE(i);
    std::vector<uint8_t> bytes = Build(req);
    // Any type of service, identification, fragment flags and TTL.
    bytes[15] = static_cast<uint8_t>(rng());
    bytes[18] = static_cast<uint8_t>(rng());
    bytes[19] = static_cast<uint8_t>(rng());
    bytes[20] = static_cast<uint8_t>(rng() % 2 ? 0x40 : 0);
    bytes[22] = static_cast<uint8_t>(1 + rng() % 255);
    FixChecksums(bytes.data());
    // Some payload held outside the linear data.
    size_t paged = rng() % 3 == 0 ? rng() % (req.payload + 1) : 0;
    FrameDesc ans = ToSta(6, req.dport == 443 ? 8443 : 8080, req.sport, kPortalIp);
    ans.dst = req.src;
    ans.daddr = req.saddr;
    ans.payload = rng() % 1447;
    ExpectSameEveryWay(bytes, paged, ans);
  }
}

// Sums that end at zero, where one's complement has two forms: the
// rewritten frame's checksum field is 0x0000 every way, and an incoming
// field of 0xffff (the other form of a zero sum) is summed again.
TEST_F(CpChecksumUpdate, ZeroSumsComeOutInTheUsualForm) {
  FrameDesc req = FromSta(6, 40000, 80);
  req.payload = 40;
  std::vector<uint8_t> bytes = Build(req);
  size_t l4 = L4Off(bytes);
  // The checksum the redirected frame would carry, then the payload word
  // that brings it to 0x0000.
  Frame probe(bytes.data(), bytes.size());
  ASSERT_EQ(0, Rx(probe));
  uint16_t after = Get16(&probe.bytes[l4 + 16]);
  AddToWord(bytes, l4 + 20, after);
  FixChecksums(bytes.data());
  FrameDesc ans = ToSta(6, 8080, 40000, kPortalIp);
  ExpectSameEveryWay(bytes, 0, ans);
  vemo_cp_sta_del_all(Vap(0));
  Frame zero(bytes.data(), bytes.size());
  ASSERT_EQ(0, Rx(zero));
  EXPECT_EQ(0, Get16(&zero.bytes[l4 + 16]));

  // An incoming frame whose own checksum is zero, sent as 0xffff.
  bytes = Build(req);
  AddToWord(bytes, l4 + 20, Get16(&bytes[l4 + 16]));
  FixChecksums(bytes.data());
  ASSERT_EQ(0, Get16(&bytes[l4 + 16]));
  bytes[l4 + 16] = bytes[l4 + 17] = 0xff;
  ASSERT_TRUE(L4ChecksumOk(bytes.data() + 14));
  ExpectSameEveryWay(bytes, 0, ans);
}

// The IPv4 header checksum is carried in every case, and comes out as
// summing the header gives it: 0x0000 where the rewritten header sums to
// zero, and the usual form from a right checksum sent as 0xffff (the other
// form of zero), also where the address turns every bit over; whether the
// TCP checksum is carried or summed in full.
TEST_F(CpChecksumUpdate, IpHeaderChecksumsComeOutAsSummingGivesThem) {
  struct Case {
    const char *what;
    uint32_t daddr, portal;
    bool ffff_in;  // the header's own sum made zero and sent as 0xffff
    bool zero_out;
  };
  const Case cases[] = {
      {"the rewritten header sums to zero", kServer, kPortalIp, false, true},
      {"a right checksum sent as 0xffff", kServer, kPortalIp, true, false},
      {"sent as 0xffff, 255.255.255.255 made 0.0.0.0", 0xffffffff, 0, true, true}};
  constexpr size_t kId = 18, kCheck = 24;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    ASSERT_EQ(0, Control(0, SET_PORTAL_IP, Mac{}, c.portal));
    std::vector<uint8_t> bytes = Build(FromSta(6, 40000, 80, c.daddr));
    uint16_t add = Get16(&bytes[kCheck]);
    if (!c.ffff_in) {
      vemo_cp_sta_del_all(Vap(0));
      Frame probe(bytes.data(), bytes.size());
      ASSERT_EQ(0, Rx(probe));
      add = Get16(&probe.bytes[kCheck]);
    }
    AddToWord(bytes, kId, add);
    FixChecksums(bytes.data());
    if (c.ffff_in) {
      ASSERT_EQ(0, Get16(&bytes[kCheck]));
      bytes[kCheck] = bytes[kCheck + 1] = 0xff;
      ASSERT_TRUE(IpChecksumOk(bytes.data() + 14));
    }
    for (int summed : {CHECKSUM_NONE, CHECKSUM_PARTIAL}) {
      SCOPED_TRACE(summed);
      vemo_cp_sta_del_all(Vap(0));
      std::vector<uint8_t> in = bytes;
      if (summed == CHECKSUM_PARTIAL) SetPseudoHeaderSum(in.data());
      Frame fr(in.data(), in.size());
      fr.ip_summed = summed;
      ASSERT_EQ(0, Rx(fr));
      ASSERT_NE(in, fr.bytes) << "not rewritten";
      EXPECT_EQ(IpSummed(fr.bytes), fr.bytes);
      EXPECT_EQ(c.zero_out, Get16(&fr.bytes[kCheck]) == 0);
      EXPECT_TRUE(L4ChecksumOk(fr.bytes.data() + 14));
    }
  }
  SetPortal();
}

// A checksum carried over the rewrite needs no byte of the payload: the
// test double sums nothing behind a paged part without bytes, so a pass
// over it would come out wrong.
TEST_F(CpChecksumUpdate, CarriedChecksumsDoNotReadThePayload) {
  FrameDesc req = FromSta(6, 40000, 80);
  req.payload = 600;
  std::vector<uint8_t> bytes = Build(req);
  Frame blind(bytes.data(), bytes.size() - 500);
  blind.frags.assign(bytes.end() - 500, bytes.end());
  cp_frame *f = blind.get();
  f->frags = nullptr;
  ASSERT_EQ(0, vemo_cp_rx_process(f, 0, 0));
  std::vector<uint8_t> whole = blind.Whole();
  EXPECT_TRUE(IpChecksumOk(whole.data() + 14));
  EXPECT_TRUE(L4ChecksumOk(whole.data() + 14));
}

// Damaged data is never made to look sound: a request or answer that came
// with a wrong TCP or IPv4 header checksum leaves with one wrong by the
// same amount, every other byte as the right frame's rewrite gives it. Only
// a TCP field of 0xffff is summed again (the checksum comes out right, as
// it always did); the IPv4 header's never is.
TEST_F(CpChecksumUpdate, WrongChecksumsStayWrongByTheSameAmount) {
  struct Case {
    const char *what;
    bool ip;        // the IPv4 header's checksum is wrong, not the TCP one
    uint16_t add;   // added to the field in one's complement
    bool set_ffff;  // the field set to 0xffff instead
    bool stays_wrong;
  };
  const Case cases[] = {{"off by one", false, 1, false, true},
                        {"one byte flipped", false, 0x5a00, false, true},
                        {"off by 0xfffe", false, 0xfffe, false, true},
                        {"0xffff where the sum is not zero", false, 0, true, false},
                        {"IPv4 header off by one", true, 1, false, true},
                        {"IPv4 header byte flipped", true, 0x00a5, false, true},
                        {"IPv4 header 0xffff where the sum is not zero", true, 0, true, true}};
  FrameDesc req = FromSta(6, 40000, 80);
  req.payload = 300;
  FrameDesc ans = ToSta(6, 8080, 40000, kPortalIp);
  ans.payload = 200;
  for (const Case &c : cases) {
    SCOPED_TRACE(c.what);
    // A wrong IPv4 header checksum also with the TCP one summed in full.
    std::vector<int> states = {CHECKSUM_NONE, CHECKSUM_COMPLETE};
    if (c.ip) states.push_back(CHECKSUM_PARTIAL);
    for (int summed : states) {
      SCOPED_TRACE(summed);
      for (const FrameDesc *d : {&req, &ans}) {
        const bool rx = d == &req;
        std::vector<uint8_t> good = Build(*d);
        if (summed == CHECKSUM_PARTIAL) SetPseudoHeaderSum(good.data());
        std::vector<uint8_t> bad = good;
        size_t field = c.ip ? 24 : L4Off(bad) + 16;
        if (c.set_ffff) {
          ASSERT_NE(0, Get16(&good[field]));
          bad[field] = bad[field + 1] = 0xff;
        } else {
          AddToWord(bad, field, c.add);
          ASSERT_NE(0xffff, Get16(&bad[field]));
        }
        uint16_t err = c.ip ? IpChecksumError(bad.data() + 14) : L4ChecksumError(bad.data() + 14);
        ASSERT_NE(0, err);
        // The same frame with its right checksum, through the same hook;
        // for the answer the request first takes its redirect slot.
        std::vector<uint8_t> out[2];
        for (int k = 0; k < 2; k++) {
          vemo_cp_sta_del_all(Vap(0));
          if (!rx) {
            Frame first(req);
            ASSERT_EQ(0, Rx(first));
          }
          Frame fr(k ? bad.data() : good.data(), good.size());
          fr.ip_summed = summed;
          ASSERT_EQ(0, rx ? Rx(fr) : Tx(fr));
          out[k] = fr.bytes;
        }
        ASSERT_NE(good, out[0]) << "not rewritten";
        const uint8_t *ip = out[1].data() + 14;
        EXPECT_EQ(c.ip ? err : 0, IpChecksumError(ip));
        EXPECT_EQ(!c.ip && c.stays_wrong ? err : 0, L4ChecksumError(ip));
        out[0][field] = out[1][field];
        out[0][field + 1] = out[1][field + 1];
        EXPECT_EQ(out[0], out[1]);
      }
    }
  }
}

}  // namespace
}  // namespace cptest
