// Shared fixture and helpers of the vemo_cp unit tests.
#ifndef CP_TEST_UTIL_H
#define CP_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "cp_core.h"
#include "cp_test_frames.h"

namespace cptest {

constexpr uint32_t kNow = 1000000;

// A loaded module state, a fixed clock and a clean log; checks on teardown
// that nothing allocated is left over.
class CpTest : public ::testing::Test {
 protected:
  void SetUp() override;
  void TearDown() override;

  static long Ioctl(unsigned int cmd, const void *arg) {
    return vemo_cp_ioctl_request(cmd, const_cast<void *>(arg));
  }
  static long Control(uint32_t vap, uint32_t cmd, const Mac &mac, uint32_t value = 0);
  // Portal 10.0.0.1 with ports 8080 (for 80) and 8443 (for 443).
  static void SetPortal();
  static cp_lookup_req Lookup(uint32_t ip);
  static void SetAllow(uint32_t vap, int entry, uint32_t addr, uint32_t mask, uint32_t port);

  static cp_vap *Vap(int i) { return &cp_data->vap[i]; }
  static cp_sta *Find(int vap, const Mac &mac);
  static Mac MacN(uint32_t n);  // 02:00:00:nn:nn:nn

  static const Mac kPortalMac;
  static const uint32_t kPortalIp;
};

// A frame held in exactly as many bytes as are linear, so that reading
// beyond them is a sanitizer error; the rest of the frame's bytes (paged
// data) are held apart in frags.
//
// With cloned set, bytes is the head that another holder shares: a hook
// that rewrites must leave it alone and write into a private copy, which
// then is the frame's data (Data()).
//
// The hook sees a copy of bytes in a buffer that places the IPv4 header on
// a 4-byte boundary, as a driver does (wire); Rx and Tx copy it back.
struct Frame {
  std::vector<uint8_t> bytes;
  std::vector<uint8_t> frags;
  cp_frame f{};
  uint8_t *wire = nullptr;
  bool cloned = false;
  bool shared = false;            // another holder still references the buffer
  int ip_summed = CHECKSUM_NONE;  // what the checksums are known to be
  bool fail_writable = false;
  explicit Frame(const FrameDesc &s, size_t paged = 0);
  Frame(const uint8_t *p, size_t n);
  // A copy holds the same bytes; what a hook did to the original is not copied.
  Frame(const Frame &o)
      : bytes(o.bytes),
        frags(o.frags),
        cloned(o.cloned),
        shared(o.shared),
        ip_summed(o.ip_summed),
        fail_writable(o.fail_writable) {}
  Frame &operator=(const Frame &) = delete;
  ~Frame() {
    cp_uspace_frame_free(f.private_head);
    cp_uspace_frame_free(wire);
  }
  cp_frame *get() {
    cp_uspace_frame_free(f.private_head);
    cp_uspace_frame_free(wire);
    wire = cp_uspace_frame_alloc(bytes.size());
    if (!bytes.empty()) std::memcpy(wire, bytes.data(), bytes.size());
    f = cp_frame{};
    f.data = wire;
    f.len = static_cast<uint32_t>(bytes.size() + frags.size());
    f.data_len = static_cast<uint32_t>(frags.size());
    f.frags = frags.empty() ? nullptr : frags.data();
    f.cloned = cloned;
    f.shared = shared;
    f.ip_summed = ip_summed;
    f.fail_writable = fail_writable;
    return &f;
  }
  // What the hook left in the buffer it was handed.
  void Sync() {
    if (wire && !bytes.empty()) std::memcpy(bytes.data(), wire, bytes.size());
  }
  // The linear bytes as the hook left them (a private copy, if it made one).
  std::vector<uint8_t> Data() const {
    const uint8_t *d = f.private_head ? f.private_head : wire ? wire : bytes.data();
    return std::vector<uint8_t>(d, d + bytes.size());
  }
  // All bytes of the frame as the hook left them, linear and paged.
  std::vector<uint8_t> Whole() const {
    std::vector<uint8_t> w = Data();
    w.insert(w.end(), frags.begin(), frags.end());
    return w;
  }
};

int Rx(Frame &fr, int vap = 0);  // radio, vap_in_radio from index
int Tx(Frame &fr, int vap = 0);

// The station of the hook tests, its access point and a remote server.
inline const Mac kSta{{0x02, 0x11, 0x22, 0x33, 0x44, 0x55}};
inline const Mac kGw{{0x02, 0x99, 0x99, 0x99, 0x99, 0x01}};
inline const uint32_t kStaIp = Ip(192, 168, 1, 50);
inline const uint32_t kServer = Ip(203, 0, 113, 5);

// Frame from the station to a remote server (32 bytes of payload).
FrameDesc FromSta(uint8_t proto, uint16_t sport, uint16_t dport, uint32_t daddr = kServer);
// Frame from a remote server to the station (32 bytes of payload).
FrameDesc ToSta(uint8_t proto, uint16_t sport, uint16_t dport, uint32_t saddr = kServer);

// A loaded state with the portal set (SetPortal).
class CpHooks : public CpTest {
 protected:
  void SetUp() override {
    CpTest::SetUp();
    SetPortal();
  }
  // The hook's result; the frame must come out unchanged.
  static int Unchanged(bool rx, const FrameDesc &s, int vap = 0) {
    Frame fr(s);
    std::vector<uint8_t> before = fr.bytes;
    int r = rx ? Rx(fr, vap) : Tx(fr, vap);
    EXPECT_EQ(before, fr.bytes) << "frame was rewritten";
    return r;
  }
  static cp_sta *Sta() { return Find(0, kSta); }
};

}  // namespace cptest

#endif
