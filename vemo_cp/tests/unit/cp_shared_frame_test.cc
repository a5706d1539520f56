// Rewrites of frames whose bytes other holders share (a cloned head) or
// whose payload is paged: the shared bytes are never written, the frame's
// own (private) bytes are rewritten with checksums over all of its data, and
// a frame that cannot be made writable (no memory, or a buffer that another
// holder still references) is treated like one that cannot be rewritten.
#include <cstring>
#include <string>

#include "cp_test_util.h"

namespace cptest {
namespace {

class CpSharedFrames : public CpHooks {
 protected:
  // The frames of one exchange: the station's web request and the portal's
  // answer to it, and what each must look like after the hook.
  struct Exchange {
    FrameDesc req, req_want, ans, ans_want;
  };
  static Exchange Web(size_t payload) {
    Exchange e;
    e.req = FromSta(6, 40000, 80);
    e.req.payload = payload;
    e.req_want = e.req;
    e.req_want.dst = kPortalMac;
    e.req_want.daddr = kPortalIp;
    e.req_want.dport = 8080;
    e.ans = ToSta(6, 8080, 40000, kPortalIp);
    e.ans.payload = payload;
    e.ans_want = e.ans;
    e.ans_want.saddr = kServer;
    e.ans_want.sport = 80;
    return e;
  }
  static std::vector<uint8_t> Bytes(const FrameDesc &s) {
    Frame f(s);
    return f.bytes;
  }
};

struct ShapeCase {
  const char *name;
  bool cloned;
  size_t payload;
  size_t paged;  // bytes of the frame's end held outside the linear data
};

TEST_F(CpSharedFrames, ClonedAndPagedFramesAreRewrittenWithoutTouchingSharedBytes) {
  const ShapeCase cases[] = {
      {"cloned", true, 32, 0},
      {"paged payload", false, 32, 20},
      {"paged from an odd byte", false, 101, 60},  // linear payload of 41 bytes
      {"all payload paged", false, 600, 600},
      {"cloned with paged payload", true, 300, 299},
  };
  for (const ShapeCase &c : cases) {
    SCOPED_TRACE(c.name);
    vemo_cp_sta_del_all(Vap(0));
    Exchange e = Web(c.payload);
    Frame req(e.req, c.paged);
    req.cloned = c.cloned;
    const std::vector<uint8_t> shared = req.bytes;
    ASSERT_EQ(0, Rx(req));
    if (c.cloned) {
      EXPECT_EQ(shared, req.bytes) << "bytes shared with another holder were written";
    }
    EXPECT_EQ(Bytes(e.req_want), req.Whole());
    std::vector<uint8_t> whole = req.Whole();
    EXPECT_TRUE(IpChecksumOk(whole.data() + 14));
    EXPECT_TRUE(L4ChecksumOk(whole.data() + 14));

    Frame ans(e.ans, c.paged);
    ans.cloned = c.cloned;
    const std::vector<uint8_t> shared_ans = ans.bytes;
    ASSERT_EQ(0, Tx(ans));
    if (c.cloned) {
      EXPECT_EQ(shared_ans, ans.bytes) << "bytes shared with another holder were written";
    }
    EXPECT_EQ(Bytes(e.ans_want), ans.Whole());
    whole = ans.Whole();
    EXPECT_TRUE(L4ChecksumOk(whole.data() + 14));
  }
}

struct NoCopyCase {
  const char *name;
  bool cloned, shared, fail_writable;
};

// No private copy to write into: no memory for one, or a buffer that the
// driver still holds a reference to (which is never written, cloned or not).
TEST_F(CpSharedFrames, WithoutAPrivateCopyTheRequestIsDroppedAndTheAnswerPasses) {
  const NoCopyCase cases[] = {
      {"no memory for a private copy", true, false, true},
      {"shared", false, true, false},
      {"shared and cloned", true, true, false},
  };
  for (const NoCopyCase &c : cases) {
    SCOPED_TRACE(c.name);
    vemo_cp_sta_del_all(Vap(0));
    Exchange e = Web(32);
    Frame req(e.req);
    req.cloned = c.cloned;
    req.shared = c.shared;
    req.fail_writable = c.fail_writable;
    EXPECT_EQ(1, Rx(req));
    EXPECT_EQ(Bytes(e.req), req.Data());
    EXPECT_EQ(Bytes(e.req), req.bytes);
    ASSERT_NE(nullptr, Sta());
    EXPECT_EQ(0u, Sta()->next_slot) << "a dropped request took a redirect slot";

    // With a slot from a request that went through, the answer that cannot
    // be made writable goes on as it is.
    Frame ok(e.req);
    ASSERT_EQ(0, Rx(ok));
    Frame ans(e.ans);
    ans.cloned = c.cloned;
    ans.shared = c.shared;
    ans.fail_writable = c.fail_writable;
    EXPECT_EQ(0, Tx(ans));
    EXPECT_EQ(Bytes(e.ans), ans.Data());
    EXPECT_EQ(Bytes(e.ans), ans.bytes);
    EXPECT_EQ(0, ans.f.csum_changed);
  }
}

TEST_F(CpSharedFrames, FrameShorterThanItsSegmentIsNotRewritten) {
  // The IPv4 total length promises more bytes than the frame holds, linear
  // and paged together: the checksum cannot be computed.
  Exchange e = Web(32);
  Frame req(e.req, 10);
  req.frags.resize(5);
  const std::vector<uint8_t> before = req.bytes;
  EXPECT_EQ(1, Rx(req));
  EXPECT_EQ(before, req.Data());
}

}  // namespace
}  // namespace cptest
