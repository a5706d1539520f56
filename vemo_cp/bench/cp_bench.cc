// Per-frame cost of the hooks, for callgrind (bench/callgrind.sh) or a
// quick wall-clock reading.
//
//   vemo_cp_bench <case> <frames>   run one case for that many frames
//   vemo_cp_bench                   wall-clock time per frame of every case
//
// Cases: rx_auth_pos1 / rx_auth_pos200 (receive hook, authorised station
// at list position 1 = newest or 200 = oldest of a full table), rx_dns
// (unauthorised station's DNS query passes), rx_redirect1500 (1500-byte
// web request rewritten towards the portal; includes restoring 54 header
// bytes per frame, see restore54), csum1500 (one checksum pass over the
// same 1500-byte packet), restore54 (the header restore alone).
// rx_redirect<bytes> and csum<bytes> take any frame size from 55 to 1500
// (the cost against frame size).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp_core.h"
#include "cp_test_frames.h"

using cptest::FrameDesc;
using cptest::Ip;

namespace {

uint8_t g_frame[2048];
uint8_t g_orig[2048];
size_t g_len;
volatile uint32_t g_sink;

void Control(uint32_t vap, uint32_t cmd, const uint8_t *mac, uint32_t value) {
  cp_control_req req;
  std::memset(&req, 0, sizeof(req));
  req.vap = vap;
  req.cmd = cmd;
  if (mac) std::memcpy(req.mac, mac, 6);
  req.value = value;
  if (vemo_cp_ioctl_request(CP_IOC_CONTROL, reinterpret_cast<unsigned long>(&req)) != 0) abort();
}

cptest::Mac StaMac(uint32_t n) {
  return cptest::Mac{{0x02, 0, 0, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
                      static_cast<uint8_t>(n)}};
}

FrameDesc Web(const cptest::Mac &src, uint16_t dport, size_t payload) {
  FrameDesc s;
  s.src = src;
  s.proto = dport == 53 ? 17 : 6;
  s.saddr = Ip(192, 168, 1, 50);
  s.daddr = dport == 53 ? Ip(8, 8, 8, 8) : Ip(203, 0, 113, 5);
  s.sport = 40000;
  s.dport = dport;
  s.payload = payload;
  return s;
}

constexpr unsigned kHeaderBytes = 54;  // Ethernet, IPv4 and TCP headers of a web frame
constexpr unsigned kFrameMax = 1500;

// The frame size that a case name ends in after `prefix` ("rx_redirect512"),
// or 0 when the name is not that case or the size is out of range.
unsigned SizeCase(const char *name, const char *prefix) {
  size_t n = std::strlen(prefix);
  if (std::strncmp(name, prefix, n) != 0 || name[n] < '1' || name[n] > '9') return 0;
  char *end;
  unsigned long v = std::strtoul(name + n, &end, 10);
  return (*end == '\0' && v > kHeaderBytes && v <= kFrameMax) ? static_cast<unsigned>(v) : 0;
}

void Prepare(const char *name) {
  cp_uspace_clock_set(1000000);
  if (vemo_cp_state_create() != 0) abort();
  const uint8_t portal_mac[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  Control(0, SET_PORTAL_IP, nullptr, Ip(10, 0, 0, 1));
  Control(0, SET_PORTAL_PORT_80, nullptr, 8080);
  Control(0, SET_PORTAL_PORT_443, nullptr, 8443);
  Control(0, SET_PORTAL_MAC, portal_mac, 0);
  // A full table of authorised stations; station 0 was added first, so it
  // ends at position 200 and station 199 at position 1.
  for (uint32_t n = 0; n < CP_STA_MAX; n++) Control(0, STA_AUTH, StaMac(n).b, 0);
  cptest::Mac who = StaMac(std::strcmp(name, "rx_auth_pos200") == 0 ? 0 : 199);
  FrameDesc s = Web(who, 80, 1446);
  if (std::strcmp(name, "rx_dns") == 0) s = Web(StaMac(5000), 53, 40);
  if (unsigned bytes = SizeCase(name, "rx_redirect"))
    s = Web(StaMac(5001), 80, bytes - kHeaderBytes);
  g_len = cptest::BuildFrame(s, g_frame, sizeof(g_frame));
  std::memcpy(g_orig, g_frame, g_len);
}

// Runs one case; false for an unknown name.
bool Run(const char *name, long frames) {
  cp_frame f{};
  f.data = g_frame;
  f.data_len = 0;
  f.csum_changed = 0;
  f.len = static_cast<uint32_t>(g_len);
  uint32_t acc = 0;
  if (std::strncmp(name, "rx_auth_pos", 11) == 0 || std::strcmp(name, "rx_dns") == 0) {
    for (long i = 0; i < frames; i++) acc += static_cast<uint32_t>(vemo_cp_rx_process(&f, 0, 0));
  } else if (SizeCase(name, "rx_redirect")) {
    for (long i = 0; i < frames; i++) {
      std::memcpy(g_frame, g_orig, 54);
      acc += static_cast<uint32_t>(vemo_cp_rx_process(&f, 0, 0));
    }
  } else if (std::strcmp(name, "restore54") == 0) {
    for (long i = 0; i < frames; i++) {
      std::memcpy(g_frame, g_orig, 54);
      acc += g_frame[i & 31];
    }
  } else if (unsigned bytes = SizeCase(name, "csum")) {
    for (long i = 0; i < frames; i++) acc += cp_csum_fold_sum(g_frame + 14, bytes, 0);
  } else {
    return false;
  }
  g_sink = acc;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  static const char *const kCases[] = {"rx_auth_pos1",    "rx_auth_pos200", "rx_dns",
                                       "rx_redirect1500", "csum1500",       "restore54"};
  if (argc == 3) {
    Prepare(argv[1]);
    if (!Run(argv[1], std::atol(argv[2]))) {
      std::fprintf(stderr, "unknown case %s\n", argv[1]);
      return 2;
    }
    vemo_cp_state_destroy();
    return 0;
  }
  if (argc != 1) {
    std::fprintf(stderr, "usage: %s [<case> <frames>]\n", argv[0]);
    return 2;
  }
  for (const char *name : kCases) {
    const long frames = 2000000;
    Prepare(name);
    auto t0 = std::chrono::steady_clock::now();
    Run(name, frames);
    auto t1 = std::chrono::steady_clock::now();
    vemo_cp_state_destroy();
    double ns = std::chrono::duration<double, std::nano>(t1 - t0).count() / frames;
    std::printf("%-16s %8.1f ns/frame\n", name, ns);
  }
  return 0;
}
