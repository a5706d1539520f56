// Fuzz target: arbitrary frames and lengths through both hooks, for
// authorised and unauthorised stations.
//
// Input: byte 0 flags (bit 0: stations authorised, bits 1-5: VAP index
// modulo 24, bit 6: the frame's head is shared with another holder, bit 7:
// no memory to make it writable), byte 1: bytes of the frame held outside
// the linear data (paged, all zero), then the linear bytes. The frame goes
// through the receive hook; the result, mirrored (addresses and ports
// swapped), goes back through the transmit hook, as a server's answer
// would. Any rewritten frame must carry valid IPv4 and TCP checksums over
// its linear and paged bytes, a shared head must stay as it was, and frames
// of authorised stations pass unchanged.
#include <vector>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cp_core.h"
#include "cp_test_frames.h"

using cptest::Ip;

namespace {

void Control(uint32_t vap, uint32_t cmd, const uint8_t *mac, uint32_t value) {
  cp_control_req req;
  std::memset(&req, 0, sizeof(req));
  req.vap = vap;
  req.cmd = cmd;
  if (mac) std::memcpy(req.mac, mac, 6);
  req.value = value;
  vemo_cp_ioctl_request(CP_IOC_CONTROL, reinterpret_cast<unsigned long>(&req));
}

void Setup() {
  static cp_allow_addrs_req addrs;
  static cp_allow_ports_req ports;
  cp_uspace_clock_set(1000000);
  if (vemo_cp_state_create() != 0) abort();
  const uint8_t portal_mac[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  Control(0, SET_PORTAL_IP, nullptr, Ip(10, 0, 0, 1));
  Control(0, SET_PORTAL_PORT_80, nullptr, 8080);
  Control(0, SET_PORTAL_PORT_443, nullptr, 8443);
  Control(0, SET_PORTAL_MAC, portal_mac, 0);
  for (int v = 0; v < CP_VAP_NUM; v++) {
    addrs.vap[v][0] = {Ip(198, 51, 100, 0), 0xffffff00u};
    addrs.vap[v][1] = {Ip(198, 51, 100, 0), 0xffffff00u};
    ports.vap[v][1] = 8080;
  }
  vemo_cp_ioctl_request(CP_IOC_SET_ALLOW_ADDRS, reinterpret_cast<unsigned long>(&addrs));
  vemo_cp_ioctl_request(CP_IOC_SET_ALLOW_PORTS, reinterpret_cast<unsigned long>(&ports));
}

// Swaps what can be swapped within the linear bytes.
void Mirror(uint8_t *d, size_t n) {
  uint8_t t[6];
  if (n >= 12) {
    std::memcpy(t, d, 6);
    std::memcpy(d, d + 6, 6);
    std::memcpy(d + 6, t, 6);
  }
  if (n >= 34 && (d[14] >> 4) == 4) {
    std::memcpy(t, d + 26, 4);
    std::memcpy(d + 26, d + 30, 4);
    std::memcpy(d + 30, t, 4);
    size_t ihl = (d[14] & 15u) * 4u;
    if (ihl >= 20 && 14 + ihl + 4 <= n) {
      uint8_t *l4 = d + 14 + ihl;
      std::memcpy(t, l4, 2);
      std::memcpy(l4, l4 + 2, 2);
      std::memcpy(l4 + 2, t, 2);
    }
  }
}

void CheckRewrite(const uint8_t *before, const uint8_t *after, size_t n, const uint8_t *frags,
                  size_t nonlinear, int ret) {
  if (std::memcmp(before, after, n) == 0) return;
  // Only a TCP segment lying wholly in the frame is ever rewritten.
  if (ret != 0 || n < 54) abort();
  std::vector<uint8_t> whole(after, after + n);
  whole.insert(whole.end(), frags, frags + nonlinear);
  const uint8_t *ip = whole.data() + 14;
  size_t ihl = (ip[0] & 15u) * 4u;
  size_t tot = cptest::Get16(ip + 2);
  if (ip[9] != 6 || ihl < 20 || 14 + tot > whole.size() || tot < ihl + 20) abort();
  if (!cptest::IpChecksumOk(ip) || !cptest::L4ChecksumOk(ip)) abort();
}

struct Hooked {
  int ret;
  uint8_t *data;  // the frame's linear bytes after the hook
};

// A shared head (cloned) must be left as it was: the hook may only write
// into a private copy, which replaces the frame's data.
Hooked RunHook(bool rx, uint8_t *frame, size_t lin, const uint8_t *frags, size_t nonlinear, int vap,
               uint8_t flags, uint8_t *keep) {
  cp_frame f{};
  f.data = frame;
  f.len = static_cast<uint32_t>(lin + nonlinear);
  f.data_len = static_cast<uint32_t>(nonlinear);
  f.frags = frags;
  f.cloned = (flags >> 6) & 1;
  f.fail_writable = (flags >> 7) & 1;
  int r = rx ? vemo_cp_rx_process(&f, vap / 8, vap % 8) : vemo_cp_tx_process(&f, vap / 8, vap % 8);
  if (f.cloned && std::memcmp(frame, keep, lin) != 0) abort();
  if (f.private_head) {
    if (f.data != f.private_head) abort();
    if (lin) std::memcpy(frame, f.data, lin);  // the next holder sees the rewrite
    std::free(f.private_head);
  }
  return Hooked{r, frame};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    Setup();
    ready = true;
  }
  if (size < 2) return 0;
  bool auth = data[0] & 1;
  int vap = ((data[0] >> 1) & 31) % CP_VAP_NUM;
  size_t nonlinear = data[1];
  size_t lin = size - 2;
  if (lin > 4096) return 0;

  vemo_cp_ioctl_request(CP_IOC_CLEAR_ALL, 0);
  if (auth && lin >= 12) {
    Control(static_cast<uint32_t>(vap), STA_AUTH, data + 2 + 6, 0);  // the sender
    Control(static_cast<uint32_t>(vap), STA_AUTH, data + 2, 0);      // the receiver
  }
  // Exactly the linear bytes, so that reading past them is caught.
  uint8_t *frame = static_cast<uint8_t *>(std::calloc(1, lin ? lin : 1));
  uint8_t *copy = static_cast<uint8_t *>(std::calloc(1, lin ? lin : 1));
  uint8_t *frags = static_cast<uint8_t *>(std::calloc(1, nonlinear ? nonlinear : 1));
  if (lin) std::memcpy(frame, data + 2, lin);
  if (lin) std::memcpy(copy, frame, lin);
  Hooked h = RunHook(true, frame, lin, frags, nonlinear, vap, data[0], copy);
  if (h.ret != 0 && h.ret != 1) abort();
  if (auth && lin >= 12 && (h.ret != 0 || std::memcmp(copy, frame, lin) != 0)) abort();
  CheckRewrite(copy, frame, lin, frags, nonlinear, h.ret);

  Mirror(frame, lin);
  if (lin) std::memcpy(copy, frame, lin);
  h = RunHook(false, frame, lin, frags, nonlinear, vap, data[0], copy);
  if (h.ret != 0 && h.ret != 1) abort();
  if (auth && lin >= 12 && (h.ret != 0 || std::memcmp(copy, frame, lin) != 0)) abort();
  CheckRewrite(copy, frame, lin, frags, nonlinear, h.ret);
  std::free(frame);
  std::free(copy);
  std::free(frags);
  return 0;
}
