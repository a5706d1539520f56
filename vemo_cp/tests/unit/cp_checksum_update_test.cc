// Rewrites of frames whose checksums the device verified: the TCP checksum
// is updated from the changed address and port alone, and the bytes must be
// exactly those of summing the whole segment again; frames that were not
// verified, or whose checksum field holds the other form of zero, are summed
// again as before.
#include <cstring>
#include <random>

#include "cp_test_util.h"

namespace cptest {
namespace {

class CpChecksumUpdate : public CpHooks {
 protected:
  // The hook's result on a verified and on an unverified copy of the same
  // frame, each against fresh tables; both must come out the same.
  static void ExpectSameBothWays(const std::vector<uint8_t> &bytes, size_t paged,
                                 const FrameDesc &answer) {
    std::vector<uint8_t> got[2], got_back[2];
    for (int verified = 0; verified < 2; verified++) {
      vemo_cp_sta_del_all(Vap(0));
      Frame req(bytes.data(), bytes.size() - paged);
      req.frags.assign(bytes.end() - static_cast<long>(paged), bytes.end());
      req.csum_verified = verified;
      ASSERT_EQ(0, Rx(req));
      got[verified] = req.Whole();
      Frame ans(answer);
      ans.csum_verified = verified;
      ASSERT_EQ(0, Tx(ans));
      got_back[verified] = ans.Whole();
    }
    EXPECT_EQ(got[0], got[1]);
    EXPECT_EQ(got_back[0], got_back[1]);
    EXPECT_TRUE(L4ChecksumOk(got[1].data() + 14));
    EXPECT_TRUE(L4ChecksumOk(got_back[1].data() + 14));
  }
  static std::vector<uint8_t> Build(const FrameDesc &s) {
    uint8_t buf[2048];
    size_t n = BuildFrame(s, buf, sizeof(buf));
    return std::vector<uint8_t>(buf, buf + n);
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

TEST_F(CpChecksumUpdate, RandomFramesGiveTheSameBytesEitherWay) {
  std::mt19937 rng(11);
  for (int i = 0; i < 400; i++) {
    FrameDesc req = FromSta(6, static_cast<uint16_t>(1024 + rng() % 60000), rng() % 2 ? 80 : 443,
                            static_cast<uint32_t>(rng()));
    req.saddr = static_cast<uint32_t>(rng());
    req.payload = rng() % 1447;
    req.ihl_words = static_cast<uint8_t>(5 + rng() % 4);
    SCOPED_TRACE(i);
    std::vector<uint8_t> bytes = Build(req);
    // Some payload held outside the linear data.
    size_t paged = rng() % 3 == 0 ? rng() % (req.payload + 1) : 0;
    FrameDesc ans = ToSta(6, req.dport == 443 ? 8443 : 8080, req.sport, kPortalIp);
    ans.dst = req.src;
    ans.daddr = req.saddr;
    ans.payload = rng() % 1447;
    ExpectSameBothWays(bytes, paged, ans);
  }
}

// Sums that end at zero, where one's complement has two forms: the
// rewritten frame's checksum field is 0x0000 in both ways, and an incoming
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
  ExpectSameBothWays(bytes, 0, ans);
  vemo_cp_sta_del_all(Vap(0));
  Frame zero(bytes.data(), bytes.size());
  zero.csum_verified = true;
  ASSERT_EQ(0, Rx(zero));
  EXPECT_EQ(0, Get16(&zero.bytes[l4 + 16]));

  // An incoming frame whose own checksum is zero, sent as 0xffff.
  bytes = Build(req);
  AddToWord(bytes, l4 + 20, Get16(&bytes[l4 + 16]));
  FixChecksums(bytes.data());
  ASSERT_EQ(0, Get16(&bytes[l4 + 16]));
  bytes[l4 + 16] = bytes[l4 + 17] = 0xff;
  ASSERT_TRUE(L4ChecksumOk(bytes.data() + 14));
  ExpectSameBothWays(bytes, 0, ans);
}

// Only the device's verdict lets the payload go unread: a verified frame
// whose paged payload the test double cannot show (no bytes behind it)
// still gets a correct checksum, and an unverified frame with a wrong
// checksum is summed again, as before.
TEST_F(CpChecksumUpdate, VerifiedFramesAreNotReadAndOthersAreSummedAgain) {
  FrameDesc req = FromSta(6, 40000, 80);
  req.payload = 600;
  std::vector<uint8_t> bytes = Build(req);
  Frame blind(bytes.data(), bytes.size() - 500);
  blind.frags.assign(bytes.end() - 500, bytes.end());
  blind.csum_verified = true;
  cp_frame *f = blind.get();
  f->frags = nullptr;  // the double sums nothing there: a pass would go wrong
  ASSERT_EQ(0, vemo_cp_rx_process(f, 0, 0));
  std::vector<uint8_t> whole = blind.Whole();
  EXPECT_TRUE(IpChecksumOk(whole.data() + 14));
  EXPECT_TRUE(L4ChecksumOk(whole.data() + 14));

  vemo_cp_sta_del_all(Vap(0));
  bytes[L4Off(bytes) + 16] ^= 0x5a;  // a wrong checksum, not verified
  Frame bad(bytes.data(), bytes.size());
  ASSERT_EQ(0, Rx(bad));
  EXPECT_TRUE(L4ChecksumOk(bad.bytes.data() + 14));
}

}  // namespace
}  // namespace cptest
