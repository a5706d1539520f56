// Fuzz target: a sequence of control requests and frames against one set
// of station tables, so that tables fill, stations are evicted, found by
// address and logged in and out between frames.
//
// An input is a list of records, each an operation byte (its low 3 bits)
// and its arguments; a record cut short ends the input. Every input starts
// from empty tables, the same portal and allowed destinations, and a fixed
// clock.
//   0 frame:  flags, paged, length (2 bytes, little-endian), linear bytes.
//             flags: bit 0 the buffer is shared with the driver, bits 1-5
//             VAP index modulo 24 (24 and more also leave the frame's
//             checksum to the hardware), bit 6 the head is cloned, bit 7 no
//             memory to make it writable; paged: bytes held outside the linear data
//             (all zero). The frame goes through the receive hook; the
//             result, mirrored (addresses and ports swapped), goes back
//             through the transmit hook, as a server's answer would.
//   1 STA_AUTH, 2 STA_DEAUTH: VAP byte, 6-byte MAC address.
//   3 fill:   VAP byte, count, kind: count new stations (02:5a:...) added,
//             by STA_AUTH (kind bit 0) or by an ARP frame of each.
//   4 lookup: IPv4 address (4 bytes, host order little-endian).
//   5 clock:  signed step in seconds (1 byte).
//   6 fail:   skip, count: allocations and user copies fail (count 3 =
//             all) after `skip` succeed.
//   7 other:  sub-op byte: 0 a raw 76-byte CP_IOC_CONTROL record; 1 an
//             allowed address (VAP, entry, address, mask: 1+1+4+4 bytes);
//             2 an allowed port (VAP, entry, port: 1+1+2); 3 CLEAR_ALL.
// Checked after every record: results are 0 or 1; any rewritten frame
// carries an IPv4 header checksum off by exactly as much as the incoming
// one was, and a TCP checksum over its linear and paged bytes off by
// exactly as much as the incoming one was (valid where the checksum was
// left to the hardware or came as 0xffff); a
// shared or cloned buffer is never written; frames of authorised stations
// pass unchanged; frames never remove an authorised station; each table's
// count matches its list, at most 200; a found address lies in VAP 0-23.
#include <vector>

#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "cp_core.h"
#include "cp_test_frames.h"

using cptest::Ip;

namespace {

constexpr uint32_t kClock0 = 1000000;
constexpr size_t kFrameMax = 4096;

long Ioctl(unsigned int cmd, const void *arg) {
  return vemo_cp_ioctl_request(cmd, const_cast<void *>(arg));
}

void Control(uint32_t vap, uint32_t cmd, const uint8_t *mac, uint32_t value) {
  cp_control_req req;
  std::memset(&req, 0, sizeof(req));
  req.vap = vap;
  req.cmd = cmd;
  if (mac) std::memcpy(req.mac, mac, 6);
  req.value = value;
  Ioctl(CP_IOC_CONTROL, &req);
}

cp_allow_addrs_req g_addrs;
cp_allow_ports_req g_ports;

// The same starting point for every input.
void Reset() {
  cp_uspace_fail_reset();
  cp_uspace_clock_set(kClock0);
  Ioctl(CP_IOC_CLEAR_ALL, nullptr);
  const uint8_t portal_mac[6] = {0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee};
  Control(0, SET_PORTAL_IP, nullptr, Ip(10, 0, 0, 1));
  Control(0, SET_PORTAL_PORT_80, nullptr, 8080);
  Control(0, SET_PORTAL_PORT_443, nullptr, 8443);
  Control(0, SET_PORTAL_MAC, portal_mac, 0);
  std::memset(&g_addrs, 0, sizeof(g_addrs));
  std::memset(&g_ports, 0, sizeof(g_ports));
  for (int v = 0; v < CP_VAP_NUM; v++) {
    g_addrs.vap[v][0] = {Ip(198, 51, 100, 0), 0xffffff00u};
    g_addrs.vap[v][1] = {Ip(198, 51, 100, 0), 0xffffff00u};
    g_ports.vap[v][1] = 8080;
  }
  Ioctl(CP_IOC_SET_ALLOW_ADDRS, &g_addrs);
  Ioctl(CP_IOC_SET_ALLOW_PORTS, &g_ports);
}

cp_sta *StaOf(cp_link *l) {
  return reinterpret_cast<cp_sta *>(reinterpret_cast<char *>(l) - offsetof(cp_sta, link));
}

// The station of mac in vap, without touching it (a list walk).
const cp_sta *Peek(int vap, const uint8_t *mac) {
  cp_vap *v = &cp_data->vap[vap];
  for (cp_link *l = v->sta_list.next; l != &v->sta_list; l = l->next)
    if (std::memcmp(StaOf(l)->mac, mac, 6) == 0) return StaOf(l);
  return nullptr;
}

bool Authorised(int vap, const uint8_t *mac) {
  const cp_sta *s = Peek(vap, mac);
  return s && s->auth == 1;
}

// The authorised stations of every table, as MAC addresses.
std::vector<std::vector<uint64_t>> AuthSet() {
  std::vector<std::vector<uint64_t>> set(CP_VAP_NUM);
  for (int v = 0; v < CP_VAP_NUM; v++) {
    cp_vap *t = &cp_data->vap[v];
    unsigned n = 0;
    for (cp_link *l = t->sta_list.next; l != &t->sta_list; l = l->next, n++) {
      uint64_t key = 0;
      std::memcpy(&key, StaOf(l)->mac, 6);
      if (StaOf(l)->auth == 1) set[v].push_back(key);
    }
    if (n != t->sta_count || n > CP_STA_MAX) abort();
  }
  return set;
}

void CheckNoUserLost(const std::vector<std::vector<uint64_t>> &before) {
  for (int v = 0; v < CP_VAP_NUM; v++) {
    for (uint64_t key : before[v]) {
      uint8_t mac[8];
      std::memcpy(mac, &key, 8);
      if (!Authorised(v, mac)) abort();
    }
  }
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
                  size_t nonlinear, bool partial, int ret) {
  if (n == 0 || std::memcmp(before, after, n) == 0) return;
  // Only a TCP segment lying wholly in the frame is ever rewritten.
  if (ret != 0 || n < 54) abort();
  std::vector<uint8_t> whole(after, after + n), was(before, before + n);
  whole.insert(whole.end(), frags, frags + nonlinear);
  was.insert(was.end(), frags, frags + nonlinear);
  const uint8_t *ip = whole.data() + 14;
  size_t ihl = (ip[0] & 15u) * 4u;
  size_t tot = cptest::Get16(ip + 2);
  if (ip[9] != 6 || ihl < 20 || 14 + tot > whole.size() || tot < ihl + 20) abort();
  if (cptest::IpChecksumError(ip) != cptest::IpChecksumError(was.data() + 14)) abort();
  // The rewrite changes neither header length nor total length.
  bool summed = partial || cptest::Get16(was.data() + 14 + ihl + 16) == 0xffff;
  uint16_t want = summed ? 0 : cptest::L4ChecksumError(was.data() + 14);
  if (cptest::L4ChecksumError(ip) != want) abort();
}

// One hook call on frame (exactly lin linear bytes, so that reading past
// them is caught). A shared or cloned head must be left as it was: the hook
// may only write into a private copy, which replaces the frame's data.
int RunHook(bool rx, uint8_t *frame, size_t lin, const uint8_t *frags, size_t nonlinear, int vap,
            uint8_t flags) {
  const bool partial = ((flags >> 1) & 31) >= CP_VAP_NUM;
  std::vector<uint8_t> keep(frame, frame + lin);
  bool known_auth = lin >= 12 && Authorised(vap, rx ? frame + 6 : frame);
  cp_frame f{};
  f.data = frame;
  f.len = static_cast<uint32_t>(lin + nonlinear);
  f.data_len = static_cast<uint32_t>(nonlinear);
  f.frags = frags;
  f.shared = flags & 1;
  f.cloned = (flags >> 6) & 1;
  f.fail_writable = (flags >> 7) & 1;
  f.ip_summed = partial ? CHECKSUM_PARTIAL : CHECKSUM_NONE;
  int r = rx ? vemo_cp_rx_process(&f, vap / 8, vap % 8) : vemo_cp_tx_process(&f, vap / 8, vap % 8);
  if (r != 0 && r != 1) abort();
  if ((f.cloned || f.shared) && lin && std::memcmp(frame, keep.data(), lin) != 0) abort();
  if (f.shared && (f.private_head || f.csum_changed)) abort();
  if (f.private_head) {
    if (f.data != f.private_head) abort();
    if (lin) std::memcpy(frame, f.data, lin);  // the next holder sees the rewrite
    cp_uspace_frame_free(f.private_head);
  }
  if (known_auth && (r != 0 || std::memcmp(frame, keep.data(), lin) != 0)) abort();
  CheckRewrite(keep.data(), frame, lin, frags, nonlinear, partial, r);
  return r;
}

void Frame(const uint8_t *bytes, size_t lin, size_t nonlinear, uint8_t flags) {
  int vap = ((flags >> 1) & 31) % CP_VAP_NUM;
  // Exactly the linear bytes, so that reading past them is caught.
  uint8_t *frame = cp_uspace_frame_alloc(lin ? lin : 1);
  std::vector<uint8_t> frags(nonlinear ? nonlinear : 1, 0);
  if (lin) std::memcpy(frame, bytes, lin);
  RunHook(true, frame, lin, frags.data(), nonlinear, vap, flags);
  Mirror(frame, lin);
  RunHook(false, frame, lin, frags.data(), nonlinear, vap, flags);
  cp_uspace_frame_free(frame);
}

// New stations 02:5a:<vap>:<n>, n counting across the input.
void Fill(int vap, unsigned count, bool by_auth, uint32_t *serial) {
  for (unsigned i = 0; i < count; i++, (*serial)++) {
    uint8_t mac[6] = {0x02,
                      0x5a,
                      static_cast<uint8_t>(vap),
                      static_cast<uint8_t>(*serial >> 16),
                      static_cast<uint8_t>(*serial >> 8),
                      static_cast<uint8_t>(*serial)};
    if (by_auth) {
      Control(static_cast<uint32_t>(vap), STA_AUTH, mac, 0);
      continue;
    }
    cptest::FrameDesc arp;
    std::memcpy(arp.src.b, mac, 6);
    arp.ethertype = 0x0806;
    uint8_t buf[128];
    size_t n = cptest::BuildFrame(arp, buf, sizeof(buf));
    cp_frame f{};
    f.data = buf;
    f.len = static_cast<uint32_t>(n);
    if (vemo_cp_rx_process(&f, vap / 8, vap % 8) > 1) abort();
  }
}

void Lookup(uint32_t ip) {
  cp_lookup_req req;
  std::memset(&req, 0, sizeof(req));
  req.ip = ip;
  if (Ioctl(CP_IOC_LOOKUP_IP, &req) != 0) return;  // a failed copy
  if (req.found > 1 || (req.found && req.vap >= CP_VAP_NUM)) abort();
  if (ip == 0 && req.found) abort();
}

uint32_t Le32(const uint8_t *p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// One record of the other kind (op 7); false when it is cut short.
bool Other(const uint8_t *&p, const uint8_t *end) {
  if (p >= end) return false;
  uint8_t sub = *p++ & 3;
  if (sub == 0) {
    if (end - p < static_cast<long>(sizeof(cp_control_req))) return false;
    cp_control_req req;
    std::memcpy(&req, p, sizeof(req));
    p += sizeof(req);
    Ioctl(CP_IOC_CONTROL, &req);
  } else if (sub == 1) {
    if (end - p < 10) return false;
    int v = p[0] % CP_VAP_NUM, e = p[1] % CP_ALLOW_NUM;
    g_addrs.vap[v][e] = {Le32(p + 2), Le32(p + 6)};
    p += 10;
    Ioctl(CP_IOC_SET_ALLOW_ADDRS, &g_addrs);
  } else if (sub == 2) {
    if (end - p < 4) return false;
    int v = p[0] % CP_VAP_NUM, e = p[1] % CP_ALLOW_NUM;
    g_ports.vap[v][e] = static_cast<uint32_t>(p[2]) | static_cast<uint32_t>(p[3]) << 8;
    p += 4;
    Ioctl(CP_IOC_SET_ALLOW_PORTS, &g_ports);
  } else {
    Ioctl(CP_IOC_CLEAR_ALL, nullptr);
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  static bool ready = false;
  if (!ready) {
    cp_uspace_clock_set(kClock0);
    if (vemo_cp_state_create() != 0) abort();
    ready = true;
  }
  Reset();
  const uint8_t *p = data, *end = data + size;
  uint32_t serial = 0;
  uint32_t clock = kClock0;
  while (p < end) {
    uint8_t op = *p++ & 7;
    size_t left = static_cast<size_t>(end - p);
    std::vector<std::vector<uint64_t>> users = AuthSet();
    bool by_frames = false;
    if (op == 0) {
      if (left < 4) break;
      size_t lin = static_cast<size_t>(p[2]) | static_cast<size_t>(p[3]) << 8;
      if (lin > left - 4) lin = left - 4;
      if (lin > kFrameMax) lin = kFrameMax;
      Frame(p + 4, lin, p[1], p[0]);
      p += 4 + lin;
      by_frames = true;
    } else if (op == 1 || op == 2) {
      if (left < 7) break;
      Control(p[0] % CP_VAP_NUM, op == 1 ? STA_AUTH : STA_DEAUTH, p + 1, 0);
      p += 7;
    } else if (op == 3) {
      if (left < 3) break;
      Fill(p[0] % CP_VAP_NUM, p[1], p[2] & 1, &serial);
      by_frames = !(p[2] & 1);
      p += 3;
    } else if (op == 4) {
      if (left < 4) break;
      Lookup(Le32(p));
      p += 4;
    } else if (op == 5) {
      if (left < 1) break;
      clock += static_cast<uint32_t>(static_cast<int32_t>(static_cast<int8_t>(p[0])));
      cp_uspace_clock_set(clock);
      p += 1;
    } else if (op == 6) {
      if (left < 2) break;
      int count = p[1] & 3;
      cp_uspace_fail_alloc(p[0] & 7, count == 3 ? -1 : count);
      cp_uspace_fail_copy(p[0] >> 3 & 7, count == 3 ? -1 : count);
      p += 2;
    } else if (!Other(p, end)) {
      break;
    }
    if (by_frames)
      CheckNoUserLost(users);
    else
      AuthSet();  // the count checks
  }
  cp_uspace_fail_reset();
  return 0;
}
