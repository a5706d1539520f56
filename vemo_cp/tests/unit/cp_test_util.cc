#include "cp_test_util.h"

#include <cstring>

namespace cptest {

const Mac CpTest::kPortalMac{{0x02, 0xaa, 0xbb, 0xcc, 0xdd, 0xee}};
const uint32_t CpTest::kPortalIp = Ip(10, 0, 0, 1);

void CpTest::SetUp() {
  // Comes before the state is created, so that a failure armed by an earlier test cannot hit the
  // creation.
  cp_uspace_fail_reset();
  cp_uspace_dev_reset();
  cp_uspace_log_clear();
  cp_uspace_clock_set(kNow);
  ASSERT_EQ(0, vemo_cp_state_create());
}

void CpTest::TearDown() {
  cp_uspace_fail_reset();
  vemo_cp_state_destroy();
  EXPECT_EQ(nullptr, cp_data);
  EXPECT_EQ(0, cp_uspace_alloc_live()) << "memory left allocated";
  EXPECT_EQ(0, cp_uspace_cache_live()) << "cache left";
}

long CpTest::Control(uint32_t vap, uint32_t cmd, const Mac &mac, uint32_t value) {
  cp_control_req req;
  std::memset(&req, 0, sizeof(req));
  req.vap = vap;
  req.cmd = cmd;
  std::memcpy(req.mac, mac.b, 6);
  req.value = value;
  return Ioctl(CP_IOC_CONTROL, &req);
}

void CpTest::SetPortal() {
  ASSERT_EQ(0, Control(0, SET_PORTAL_IP, Mac{}, kPortalIp));
  ASSERT_EQ(0, Control(0, SET_PORTAL_PORT_80, Mac{}, 8080));
  ASSERT_EQ(0, Control(0, SET_PORTAL_PORT_443, Mac{}, 8443));
  ASSERT_EQ(0, Control(0, SET_PORTAL_MAC, kPortalMac));
}

cp_lookup_req CpTest::Lookup(uint32_t ip) {
  cp_lookup_req req;
  std::memset(&req, 0, sizeof(req));
  req.ip = ip;
  // ASSERT_EQ works only in functions returning void; here a failure is recorded and the request
  // is still returned.
  EXPECT_EQ(0, Ioctl(CP_IOC_LOOKUP_IP, &req));
  return req;
}

void CpTest::SetAllow(uint32_t vap, int entry, uint32_t addr, uint32_t mask, uint32_t port) {
  // Read-modify-write of the whole upload, as a daemon would.
  static cp_allow_addrs_req addrs;
  static cp_allow_ports_req ports;
  // The upload carries the entries of all VAPs, so the current ones are copied in first; otherwise
  // changing one entry would overwrite those set by earlier calls.
  for (int v = 0; v < CP_VAP_NUM; v++) {
    for (int e = 0; e < CP_ALLOW_NUM; e++) {
      addrs.vap[v][e].addr = cp_data->vap[v].allow[e].addr;
      addrs.vap[v][e].mask = cp_data->vap[v].allow[e].mask;
      ports.vap[v][e] = cp_data->vap[v].allow[e].port;
    }
  }
  addrs.vap[vap][entry].addr = addr;
  addrs.vap[vap][entry].mask = mask;
  ports.vap[vap][entry] = port;
  ASSERT_EQ(0, Ioctl(CP_IOC_SET_ALLOW_ADDRS, &addrs));
  ASSERT_EQ(0, Ioctl(CP_IOC_SET_ALLOW_PORTS, &ports));
}

cp_sta *CpTest::Find(int vap, const Mac &mac) {
  // Without touching last_seen: walk the list.
  cp_vap *v = Vap(vap);
  for (cp_link *l = v->sta_list.next; l != &v->sta_list; l = l->next) {
    cp_sta *s = reinterpret_cast<cp_sta *>(reinterpret_cast<char *>(l) - offsetof(cp_sta, link));
    if (std::memcmp(s->mac, mac.b, 6) == 0) return s;
  }
  return nullptr;
}

// Only the low 24 bits of n count: 1000 gives 02:00:00:00:03:e8.
Mac CpTest::MacN(uint32_t n) {
  return Mac{{0x02, 0, 0, static_cast<uint8_t>(n >> 16), static_cast<uint8_t>(n >> 8),
              static_cast<uint8_t>(n)}};
}

Frame::Frame(const FrameDesc &s, size_t paged) {
  uint8_t buf[2048];
  // A TCP frame with 32 bytes of payload has n = 14 + 20 + 20 + 32 = 86; with paged 20, 66 bytes
  // are linear and 20 go to frags. paged must not exceed n.
  size_t n = BuildFrame(s, buf, sizeof(buf));
  // Bytes that are not linear are not in the linear buffer at all.
  bytes.assign(buf, buf + n - paged);
  frags.assign(buf + n - paged, buf + n);
}

Frame::Frame(const uint8_t *p, size_t n) : bytes(p, p + n) {}

FrameDesc FromSta(uint8_t proto, uint16_t sport, uint16_t dport, uint32_t daddr) {
  FrameDesc s;
  s.src = kSta;
  s.dst = kGw;
  s.proto = proto;
  s.saddr = kStaIp;
  s.daddr = daddr;
  s.sport = sport;
  s.dport = dport;
  s.payload = 32;
  return s;
}

FrameDesc ToSta(uint8_t proto, uint16_t sport, uint16_t dport, uint32_t saddr) {
  FrameDesc s;
  s.src = kGw;
  s.dst = kSta;
  s.proto = proto;
  s.saddr = saddr;
  s.daddr = kStaIp;
  s.sport = sport;
  s.dport = dport;
  s.payload = 32;
  return s;
}

int Rx(Frame &fr, int vap) {
  int r = vemo_cp_rx_process(fr.get(), vap / 8, vap % 8);
  fr.Sync();
  return r;
}
int Tx(Frame &fr, int vap) {
  int r = vemo_cp_tx_process(fr.get(), vap / 8, vap % 8);
  fr.Sync();
  return r;
}

}  // namespace cptest
