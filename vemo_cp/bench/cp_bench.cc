// Per-frame cost of the hooks, for callgrind (bench/callgrind.sh) or a
// quick wall-clock reading.
//
//   vemo_cp_bench <case> <frames>   run one case for that many frames
//   vemo_cp_bench                   wall-clock time per frame of every case
//
// Cases:
//   rx_auth_pos<N>     receive hook, authorised station at list position N
//                      (1 = newest .. 200 = oldest) of a full table
//   rx_known           ARP of a known, unauthorised station in a full table
//                      of unauthorised stations
//   rx_unknown         ARP of a new address into that full table: every
//                      frame adds a station and evicts the least recently
//                      seen (both cases write the source address per frame);
//                      station entries come from the user-space double of
//                      the kernel's slab cache (a last-in first-out free
//                      list, see cp_uspace.h)
//   rx_unknown_malloc  the same with every entry taken from glibc's malloc
//                      and given back to free (the cache's list bypassed)
//   rx_dns             unauthorised station's DNS query passes
//   rx_redirect<bytes> web request of that many frame bytes rewritten
//                      towards the portal (includes restoring 54 header bytes
//                      per frame, see restore54)
//   tx_unredirect<bytes> the portal's answer rewritten back (the same)
//   rx_redirect_hw<bytes>, tx_unredirect_hw<bytes>  the same for frames whose
//                      checksums the device verified; like the plain cases
//                      their TCP checksum is carried over the change
//   rx_redirect_partial<bytes>, tx_unredirect_partial<bytes>  the same for
//                      frames whose checksum is left to the hardware: their
//                      TCP checksum is summed over the whole segment
//   csum<bytes>        one checksum pass over as many bytes of the packet
//                      with the user-space build's loop over 16-bit words
//   kcsum<bytes>       the same bytes summed by the kernel's own x86-64
//                      csum_partial and folded (its ip_compute_csum), in
//                      builds that took it from the kernel archive
//                      (bench/kcsum.cmake); checked against the loop above
//                      on random buffers first
//   restore54          the header restore alone
//   sta_alloc          taking one station entry from the cache and freeing
//                      it (part of every rx_unknown frame)
//   sta_alloc_malloc   the same with malloc and free, as in rx_unknown_malloc
// The sized cases take any frame size from 55 to 1500.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "cp_core.h"
#include "cp_test_frames.h"

using cptest::FrameDesc;
using cptest::Ip;

#ifdef VEMO_CP_KCSUM
// From the kernel's arch/x86/lib/csum-partial_64.c, built by kcsum.cmake.
extern "C" uint32_t csum_partial(const void *buff, int len, uint32_t sum);
extern "C" uint16_t ip_compute_csum(const void *buff, int len);
#endif

namespace {

// The frame's IPv4 header on a 4-byte boundary, as a driver places it.
constexpr size_t kBufLen = 2048;
alignas(4) uint8_t g_buf[kBufLen + NET_IP_ALIGN];
uint8_t *const g_frame = g_buf + NET_IP_ALIGN;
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
  if (vemo_cp_ioctl_request(CP_IOC_CONTROL, &req) != 0) abort();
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

// The frame size of a redirect case with or without the _hw or _partial
// infix ("rx_redirect512", "rx_redirect_hw512"), or 0.
unsigned RedirectCase(const char *name, const char *prefix) {
  if (unsigned bytes = SizeCase(name, prefix)) return bytes;
  for (const char *infix : {"_hw", "_partial"}) {
    char with[40];
    std::snprintf(with, sizeof(with), "%s%s", prefix, infix);
    if (unsigned bytes = SizeCase(name, with)) return bytes;
  }
  return 0;
}

// What the case's frames say about their checksums.
int Summed(const char *name) {
  if (std::strstr(name, "_hw")) return CHECKSUM_UNNECESSARY;
  if (std::strstr(name, "_partial")) return CHECKSUM_PARTIAL;
  return CHECKSUM_NONE;
}

bool IsMallocCase(const char *name) {
  const char *suffix = "_malloc";
  size_t n = std::strlen(name), k = std::strlen(suffix);
  return n > k && std::strcmp(name + n - k, suffix) == 0;
}

// The table position of an rx_auth_pos case, or 0.
unsigned PosCase(const char *name) {
  const char *prefix = "rx_auth_pos";
  size_t n = std::strlen(prefix);
  if (std::strncmp(name, prefix, n) != 0) return 0;
  char *end;
  unsigned long v = std::strtoul(name + n, &end, 10);
  return (*end == '\0' && v >= 1 && v <= CP_STA_MAX) ? static_cast<unsigned>(v) : 0;
}

bool IsUnknownCase(const char *name) {
  return std::strcmp(name, "rx_unknown") == 0 || std::strcmp(name, "rx_unknown_malloc") == 0;
}

bool IsTableCase(const char *name) {
  return std::strcmp(name, "rx_known") == 0 || IsUnknownCase(name);
}

bool IsStaAllocCase(const char *name) {
  return std::strcmp(name, "sta_alloc") == 0 || std::strcmp(name, "sta_alloc_malloc") == 0;
}

FrameDesc Arp(const cptest::Mac &src) {
  FrameDesc s;
  s.src = src;
  s.ethertype = 0x0806;
  s.proto = 17;
  return s;
}

cp_frame Wrap(uint8_t *data, size_t len) {
  cp_frame f{};
  f.data = data;
  f.len = static_cast<uint32_t>(len);
  return f;
}

void Prepare(const char *name) {
  cp_uspace_cache_bypass(IsMallocCase(name));
  cp_uspace_clock_set(1000000);
  if (vemo_cp_state_create() != 0) abort();
  const uint8_t portal_mac[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  Control(0, SET_PORTAL_IP, nullptr, Ip(10, 0, 0, 1));
  Control(0, SET_PORTAL_PORT_80, nullptr, 8080);
  Control(0, SET_PORTAL_PORT_443, nullptr, 8443);
  Control(0, SET_PORTAL_MAC, portal_mac, 0);
  if (IsTableCase(name)) {
    // A full table of unauthorised stations that came by their own frames.
    for (uint32_t n = 0; n < CP_STA_MAX; n++) {
      g_len = cptest::BuildFrame(Arp(StaMac(n)), g_frame, kBufLen);
      cp_frame f = Wrap(g_frame, g_len);
      if (vemo_cp_rx_process(&f, 0, 0) != 0) abort();
    }
    g_len = cptest::BuildFrame(Arp(StaMac(100)), g_frame, kBufLen);
    std::memcpy(g_orig, g_frame, g_len);
    return;
  }
  // A full table of authorised stations; station 0 was added first, so it
  // ends at position 200 and station 199 at position 1. The other cases
  // leave the last place to the station of the case (frames never evict an
  // authorised station).
  unsigned pos = PosCase(name);
  for (uint32_t n = 0; n < (pos ? CP_STA_MAX : CP_STA_MAX - 1); n++)
    Control(0, STA_AUTH, StaMac(n).b, 0);
  cptest::Mac who = StaMac(pos ? CP_STA_MAX - pos : 199);
  FrameDesc s = Web(who, 80, 1446);
  if (std::strcmp(name, "rx_dns") == 0) s = Web(StaMac(5000), 53, 40);
  if (unsigned bytes = RedirectCase(name, "rx_redirect"))
    s = Web(StaMac(5001), 80, bytes - kHeaderBytes);
  if (unsigned bytes = RedirectCase(name, "tx_unredirect")) {
    // The station's request took a redirect slot; the answer comes back
    // from the portal.
    FrameDesc req = Web(StaMac(5002), 80, 0);
    g_len = cptest::BuildFrame(req, g_frame, kBufLen);
    cp_frame f = Wrap(g_frame, g_len);
    if (vemo_cp_rx_process(&f, 0, 0) != 0) abort();
    s = Web(cptest::Mac{{0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}}, 8080, bytes - kHeaderBytes);
    s.dst = StaMac(5002);
    s.saddr = Ip(10, 0, 0, 1);
    s.daddr = Ip(192, 168, 1, 50);
    s.sport = 8080;
    s.dport = 40000;
  }
  g_len = cptest::BuildFrame(s, g_frame, kBufLen);
  std::memcpy(g_orig, g_frame, g_len);
}

#ifdef VEMO_CP_KCSUM
// The kernel's sum (little-endian words, inverted) and the user-space loop
// (big-endian words) give the same 16-bit one's complement sum, byte-swapped,
// over random buffers of every alignment and of odd and even lengths; the
// kcsum cases stop before timing anything otherwise.
void CheckKernelSum() {
  constexpr int kRounds = 400;
  constexpr unsigned kAlign = 8;
  alignas(8) static uint8_t buf[kFrameMax + kAlign];
  uint32_t x = 0x2545f491u;
  auto next = [&x] {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    return x;
  };
  for (int r = 0; r < kRounds; r++) {
    for (uint8_t &b : buf) b = static_cast<uint8_t>(next());
    // Some rounds all 0xff bytes: the sum's carries wrap at every word.
    if (r % 50 == 1) std::memset(buf, 0xff, sizeof(buf));
    const unsigned off = next() % kAlign;
    const unsigned len = next() % (kFrameMax + 1);
    const uint16_t ours = cp_csum_fold_sum(buf + off, len, 0);
    const uint16_t kern = static_cast<uint16_t>(~ip_compute_csum(buf + off, static_cast<int>(len)));
    const uint16_t swapped = static_cast<uint16_t>((kern >> 8) | (kern << 8));
    if (swapped != ours) {
      std::fprintf(stderr, "kernel checksum differs: %u bytes at offset %u: %04x, ours %04x\n", len,
                   off, swapped, ours);
      abort();
    }
  }
}
#endif

// Runs one case; false for an unknown name.
bool Run(const char *name, long frames) {
  cp_frame f{};
  f.data = g_frame;
  f.data_len = 0;
  f.csum_changed = 0;
  f.len = static_cast<uint32_t>(g_len);
  // A rewrite leaves the frame's checksum state changed; every frame starts
  // from the case's.
  const int summed = Summed(name);
  uint32_t acc = 0;
  bool hook = true;
  if (PosCase(name) || std::strcmp(name, "rx_dns") == 0) {
    for (long i = 0; i < frames; i++) acc += static_cast<uint32_t>(vemo_cp_rx_process(&f, 0, 0));
  } else if (IsTableCase(name)) {
    // New addresses 02:01:xx:xx:xx:xx for rx_unknown, the same known one
    // for rx_known.
    const bool fresh = IsUnknownCase(name);
    for (long i = 0; i < frames; i++) {
      uint32_t n = fresh ? static_cast<uint32_t>(i) : 0;
      g_frame[6 + 1] = fresh ? 0x01 : g_orig[6 + 1];
      g_frame[6 + 2] = fresh ? static_cast<uint8_t>(n >> 24) : g_orig[6 + 2];
      g_frame[6 + 3] = fresh ? static_cast<uint8_t>(n >> 16) : g_orig[6 + 3];
      g_frame[6 + 4] = fresh ? static_cast<uint8_t>(n >> 8) : g_orig[6 + 4];
      g_frame[6 + 5] = fresh ? static_cast<uint8_t>(n) : g_orig[6 + 5];
      acc += static_cast<uint32_t>(vemo_cp_rx_process(&f, 0, 0));
    }
  } else if (RedirectCase(name, "rx_redirect")) {
    for (long i = 0; i < frames; i++) {
      std::memcpy(g_frame, g_orig, 54);
      f.ip_summed = summed;
      acc += static_cast<uint32_t>(vemo_cp_rx_process(&f, 0, 0));
    }
  } else if (RedirectCase(name, "tx_unredirect")) {
    for (long i = 0; i < frames; i++) {
      std::memcpy(g_frame, g_orig, 54);
      f.ip_summed = summed;
      acc += static_cast<uint32_t>(vemo_cp_tx_process(&f, 0, 0));
    }
  } else if (IsStaAllocCase(name)) {
    hook = false;
    cp_cache_t *cache = cp_cache_create("bench", sizeof(cp_sta));
    if (!cache) abort();
    for (long i = 0; i < frames; i++) {
      void *p = cp_cache_alloc_atomic(cache);
      if (!p) abort();
      acc += static_cast<uint8_t *>(p)[i & 7];
      cp_cache_free(cache, p);
    }
    cp_cache_destroy(cache);
  } else if (std::strcmp(name, "restore54") == 0) {
    hook = false;
    for (long i = 0; i < frames; i++) {
      std::memcpy(g_frame, g_orig, 54);
      acc += g_frame[i & 31];
    }
  } else if (unsigned bytes = SizeCase(name, "csum")) {
    hook = false;
    for (long i = 0; i < frames; i++) acc += cp_csum_fold_sum(g_frame + 14, bytes, 0);
#ifdef VEMO_CP_KCSUM
  } else if (unsigned bytes = SizeCase(name, "kcsum")) {
    hook = false;
    CheckKernelSum();
    for (long i = 0; i < frames; i++) acc += ip_compute_csum(g_frame + 14, static_cast<int>(bytes));
#endif
  } else {
    return false;
  }
  // Every hook case is a frame that passes: a drop would time another path.
  if (hook && acc != 0) {
    std::fprintf(stderr, "%s: %u frames dropped\n", name, acc);
    abort();
  }
  g_sink = acc;
  return true;
}

}  // namespace

int main(int argc, char **argv) {
  static const char *const kCases[] = {"rx_auth_pos1",
                                       "rx_auth_pos50",
                                       "rx_auth_pos100",
                                       "rx_auth_pos200",
                                       "rx_known",
                                       "rx_unknown",
                                       "rx_unknown_malloc",
                                       "rx_dns",
                                       "rx_redirect64",
                                       "rx_redirect128",
                                       "rx_redirect512",
                                       "rx_redirect1024",
                                       "rx_redirect1500",
                                       "rx_redirect_hw64",
                                       "rx_redirect_hw1500",
                                       "tx_unredirect64",
                                       "tx_unredirect1500",
                                       "tx_unredirect_hw64",
                                       "tx_unredirect_hw1500",
                                       "rx_redirect_partial64",
                                       "rx_redirect_partial1500",
                                       "tx_unredirect_partial64",
                                       "tx_unredirect_partial1500",
                                       "csum64",
                                       "csum128",
                                       "csum512",
                                       "csum1024",
                                       "csum1500",
#ifdef VEMO_CP_KCSUM
                                       "kcsum64",
                                       "kcsum128",
                                       "kcsum512",
                                       "kcsum1024",
                                       "kcsum1500",
#endif
                                       "restore54",
                                       "sta_alloc",
                                       "sta_alloc_malloc"};
  if (argc == 3) {
#ifndef VEMO_CP_KCSUM
    if (SizeCase(argv[1], "kcsum")) {
      std::fprintf(stderr, "%s: not measured: %s\n", argv[1], VEMO_CP_KCSUM_WHY);
      return 3;
    }
#endif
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
    std::printf("%-26s %8.1f ns/frame\n", name, ns);
  }
  return 0;
}
