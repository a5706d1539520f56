// Shared fixture and helpers of the vemo_cp unit tests.
#ifndef CP_TEST_UTIL_H
#define CP_TEST_UTIL_H

#include <gtest/gtest.h>

#include <cstdint>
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
    return vemo_cp_ioctl_request(cmd, reinterpret_cast<unsigned long>(arg));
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
// beyond them is a sanitizer error.
struct Frame {
  std::vector<uint8_t> bytes;
  cp_frame f{};
  explicit Frame(const FrameDesc &s, size_t extra_nonlinear = 0);
  Frame(const uint8_t *p, size_t n);
  cp_frame *get() {
    f.data = bytes.data();
    f.len = static_cast<uint32_t>(bytes.size() + nonlinear);
    f.data_len = static_cast<uint32_t>(nonlinear);
    return &f;
  }
  size_t nonlinear = 0;
};

int Rx(Frame &fr, int vap = 0);  // radio, vap_in_radio from index
int Tx(Frame &fr, int vap = 0);

}  // namespace cptest

#endif
