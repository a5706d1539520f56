// Control requests on the device.
#include <cstring>

#include "cp_test_util.h"

namespace cptest {
namespace {

// Drives the ioctl entry point through the fixture's helpers, then reads the result straight from
// cp_data and the per-VAP tables, so a wrong side effect is caught as well as a wrong return code.
// Failures are injected by arming the allocation or copy hooks just before the request that should
// hit them. The last test is a plain TEST outside this fixture, because it needs cp_data to be
// null.
class CpIoctl : public CpTest {};

TEST_F(CpIoctl, StaAuthCreatesAnAuthorisedEntry) {
  EXPECT_EQ(0, Control(7, STA_AUTH, MacN(1)));
  cp_sta *s = Find(7, MacN(1));
  ASSERT_NE(nullptr, s);
  EXPECT_EQ(1u, s->auth);
  EXPECT_EQ(1, Vap(7)->sta_count);
  // A second time finds the same entry.
  EXPECT_EQ(0, Control(7, STA_AUTH, MacN(1)));
  EXPECT_EQ(1, Vap(7)->sta_count);
}

TEST_F(CpIoctl, StaDeauthKeepsTheEntryAndCreatesNothing) {
  // De-authorising an unknown station succeeds: 0 comes back, yet no entry appears.
  EXPECT_EQ(0, Control(3, STA_DEAUTH, MacN(9)));
  EXPECT_EQ(0, Vap(3)->sta_count);
  ASSERT_EQ(0, Control(3, STA_AUTH, MacN(9)));
  EXPECT_EQ(0, Control(3, STA_DEAUTH, MacN(9)));
  ASSERT_NE(nullptr, Find(3, MacN(9)));
  EXPECT_EQ(0u, Find(3, MacN(9))->auth);
}

TEST_F(CpIoctl, StaAuthWithoutMemory) {
  // The first argument is how many allocations succeed before failing starts, the second how many
  // then fail. Only one fails here, so the request at the end of the test can succeed.
  cp_uspace_fail_alloc(0, 1);
  EXPECT_EQ(-ENOMEM, Control(0, STA_AUTH, MacN(1)));
  EXPECT_TRUE(cp_uspace_log_contains("Failed to create new sta for ioctl STA_AUTH.\n"));
  EXPECT_EQ(0, Vap(0)->sta_count);
  // The lock was released: the next request on the VAP works.
  EXPECT_EQ(0, Control(0, STA_AUTH, MacN(1)));
}

TEST_F(CpIoctl, PortalSettings) {
  SetPortal();
  EXPECT_EQ(kPortalIp, cp_data->portal.portal_ip);
  EXPECT_EQ(8080, cp_data->portal.portal_port_80);
  EXPECT_EQ(8443, cp_data->portal.portal_port_443);
  EXPECT_EQ(0, std::memcmp(kPortalMac.b, cp_data->portal.portal_mac, 6));
  // Ports take the low 16 bits of value; the portal commands accept any
  // valid VAP index.
  EXPECT_EQ(0, Control(23, SET_PORTAL_PORT_80, Mac{}, 0x12345678));
  EXPECT_EQ(0x5678, cp_data->portal.portal_port_80);
}

struct BadControl {
  uint32_t vap, cmd;
  const char *msg;
};

TEST_F(CpIoctl, InvalidVapOrCommandIsRefusedAndChangesNothing) {
  const BadControl cases[] = {
      {24, SET_PORTAL_IP, "ioctl request has a invalid VAP index.\n"},
      {0xffffffffu, STA_AUTH, "ioctl request has a invalid VAP index.\n"},
      {24, 99, "ioctl request has a invalid VAP index.\n"},  // VAP is checked first
      {0, 6, "ioctl request has a unknown command.\n"},
      {23, 0x80000000u, "ioctl request has a unknown command.\n"},
  };
  for (const BadControl &c : cases) {
    cp_uspace_log_clear();
    // The MAC and the address are usable values on purpose: had a refused request been carried
    // out, the checks after the loop would find a station or a nonzero portal address.
    EXPECT_EQ(-EINVAL, Control(c.vap, c.cmd, MacN(1), Ip(1, 2, 3, 4))) << c.vap << "/" << c.cmd;
    EXPECT_EQ(1, cp_uspace_log_count());
    EXPECT_TRUE(cp_uspace_log_contains(c.msg)) << c.vap << "/" << c.cmd;
  }
  EXPECT_EQ(0u, cp_data->portal.portal_ip);
  for (int v = 0; v < CP_VAP_NUM; v++) EXPECT_EQ(0, Vap(v)->sta_count);
}

TEST_F(CpIoctl, FailedCopyChangesNothing) {
  cp_uspace_fail_copy(0, 1);
  EXPECT_EQ(-EFAULT, Control(0, SET_PORTAL_IP, Mac{}, Ip(1, 2, 3, 4)));
  EXPECT_EQ(0u, cp_data->portal.portal_ip);
  // These pass a null user pointer, so the copy in fails without any injected failure.
  EXPECT_EQ(-EFAULT, vemo_cp_ioctl_request(CP_IOC_CONTROL, 0));
  EXPECT_EQ(-EFAULT, vemo_cp_ioctl_request(CP_IOC_LOOKUP_IP, 0));
  EXPECT_EQ(-EFAULT, vemo_cp_ioctl_request(CP_IOC_SET_ALLOW_ADDRS, 0));
  EXPECT_EQ(-EFAULT, vemo_cp_ioctl_request(CP_IOC_SET_ALLOW_PORTS, 0));
  // Lookup: copied in, then the copy out fails.
  cp_lookup_req req{};
  // Skips one copy and fails the next, which lets the request come in and stops only the answer
  // going out.
  cp_uspace_fail_copy(1, 1);
  EXPECT_EQ(-EFAULT, Ioctl(CP_IOC_LOOKUP_IP, &req));
}

TEST_F(CpIoctl, UnknownRequestNumberAnswersZero) {
  cp_control_req req{};
  // The first number has the right type byte 0x41 but the unused request 6; the second has request
  // 1 under type 0x42. Both parts must match for a request to be recognised.
  EXPECT_EQ(0, Ioctl(0x404C4106u, &req));
  EXPECT_EQ(0, Ioctl(0x404C4201u, &req));
  EXPECT_EQ(0, vemo_cp_ioctl_request(0, 0));
  EXPECT_EQ(0, cp_uspace_log_count());
}

TEST_F(CpIoctl, LookupOfAddressZeroFindsNothing) {
  // An entry made by STA_AUTH has no address yet, so a plain comparison with 0 would match this
  // station.
  ASSERT_EQ(0, Control(0, STA_AUTH, MacN(1)));  // ip still 0
  cp_lookup_req r = Lookup(0);
  EXPECT_EQ(0, r.found);
}

TEST_F(CpIoctl, LookupPrefersLaterActivityAndLowerVapOnTies) {
  const uint32_t ip = Ip(192, 168, 10, 20);
  // Each station's MAC is built from its VAP index, so the MAC in an answer also tells which table
  // it came from.
  for (int v : {4, 9, 17}) ASSERT_EQ(0, Control(static_cast<uint32_t>(v), STA_AUTH, MacN(v)));
  Find(4, MacN(4))->ip = ip;
  Find(4, MacN(4))->activity = 100;
  Find(9, MacN(9))->ip = ip;
  Find(9, MacN(9))->activity = 300;
  Find(17, MacN(17))->ip = ip;
  Find(17, MacN(17))->activity = 200;
  cp_lookup_req r = Lookup(ip);
  EXPECT_EQ(1, r.found);
  EXPECT_EQ(9u, r.vap);
  EXPECT_EQ(0, std::memcmp(r.mac, MacN(9).b, 6));
  Find(17, MacN(17))->activity = 300;  // tie: VAP 9 stays
  r = Lookup(ip);
  EXPECT_EQ(9u, r.vap);
  Find(4, MacN(4))->activity = 300;  // three-way tie: the lowest VAP
  r = Lookup(ip);
  EXPECT_EQ(4u, r.vap);
  EXPECT_EQ(kNow, Find(17, MacN(17))->last_seen);  // every hit counts as seen
}

TEST_F(CpIoctl, LookupMissLeavesOutputFieldsAlone) {
  cp_lookup_req req;
  // The filler makes untouched bytes recognisable. It also sets found to 0x5a, so reading 0
  // afterwards proves that a miss writes that field.
  std::memset(&req, 0x5a, sizeof(req));
  req.ip = Ip(1, 1, 1, 1);
  ASSERT_EQ(0, Ioctl(CP_IOC_LOOKUP_IP, &req));
  EXPECT_EQ(0, req.found);
  EXPECT_EQ(0x5a5a5a5au, req.vap);
  EXPECT_EQ(0x5a, req.mac[0]);
}

TEST_F(CpIoctl, ClearAllEmptiesEveryTable) {
  for (int v = 0; v < CP_VAP_NUM; v++)
    ASSERT_EQ(0, Control(static_cast<uint32_t>(v), STA_AUTH, MacN(v)));
  EXPECT_EQ(0, Ioctl(CP_IOC_CLEAR_ALL, nullptr));
  for (int v = 0; v < CP_VAP_NUM; v++) EXPECT_EQ(0, Vap(v)->sta_count);
  // Empty counts alone would not show that the entries were freed; the number of live allocations
  // does.
  EXPECT_EQ(0, cp_uspace_alloc_live() - 1);  // only the state is left
}

TEST_F(CpIoctl, AllowUploadsReplaceOnlyTheirOwnField) {
  // Static storage keeps these 9600-byte and 4800-byte records off the stack.
  static cp_allow_addrs_req addrs;
  static cp_allow_ports_req ports;
  for (int v = 0; v < CP_VAP_NUM; v++)
    for (int e = 0; e < CP_ALLOW_NUM; e++) {
      // Every slot gets its own value, so a shifted or swapped index shows. For VAP 23, entry 49:
      // address 23000 + 49 + 1 = 23050, mask 0xffffff00 + 49 = 0xffffff31, port 2300 + 49 = 2349.
      // The + 1 keeps the first address from being 0, which marks an unused entry.
      addrs.vap[v][e].addr = static_cast<uint32_t>(v * 1000 + e + 1);
      addrs.vap[v][e].mask = 0xffffff00u + static_cast<uint32_t>(e);
      ports.vap[v][e] = static_cast<uint32_t>(v * 100 + e);
    }
  // Ports go first so that the address upload has something to overwrite; the zeroed port upload
  // further down tests the opposite direction.
  ASSERT_EQ(0, Ioctl(CP_IOC_SET_ALLOW_PORTS, &ports));
  ASSERT_EQ(0, Ioctl(CP_IOC_SET_ALLOW_ADDRS, &addrs));
  EXPECT_EQ(1u, Vap(0)->allow[0].addr);
  EXPECT_EQ(23050u, Vap(23)->allow[49].addr);
  EXPECT_EQ(0xffffff31u, Vap(23)->allow[49].mask);
  EXPECT_EQ(2349u, Vap(23)->allow[49].port);  // kept by the address upload
  std::memset(&ports, 0, sizeof(ports));
  ASSERT_EQ(0, Ioctl(CP_IOC_SET_ALLOW_PORTS, &ports));
  EXPECT_EQ(0u, Vap(23)->allow[49].port);
  EXPECT_EQ(23050u, Vap(23)->allow[49].addr);  // kept by the port upload
}

TEST_F(CpIoctl, AllowUploadFailuresLeaveListsUnchanged) {
  static cp_allow_addrs_req addrs;
  static cp_allow_ports_req ports;
  std::memset(&addrs, 0x11, sizeof(addrs));
  std::memset(&ports, 0x22, sizeof(ports));
  // One failure is used up by one upload, so it is armed again before the second.
  cp_uspace_fail_alloc(0, 1);
  EXPECT_EQ(-ENOMEM, Ioctl(CP_IOC_SET_ALLOW_ADDRS, &addrs));
  cp_uspace_fail_alloc(0, 1);
  EXPECT_EQ(-ENOMEM, Ioctl(CP_IOC_SET_ALLOW_PORTS, &ports));
  // Two failures are armed at once, one for each of the uploads below.
  cp_uspace_fail_copy(0, 2);
  EXPECT_EQ(-EFAULT, Ioctl(CP_IOC_SET_ALLOW_ADDRS, &addrs));
  EXPECT_EQ(-EFAULT, Ioctl(CP_IOC_SET_ALLOW_PORTS, &ports));
  for (int v = 0; v < CP_VAP_NUM; v++)
    for (int e = 0; e < CP_ALLOW_NUM; e++) {
      ASSERT_EQ(0u, Vap(v)->allow[e].addr);
      ASSERT_EQ(0u, Vap(v)->allow[e].mask);
      ASSERT_EQ(0u, Vap(v)->allow[e].port);
    }
}

// Requests reaching the device before the state exists (during loading)
// are refused; numbers that are not ours still answer 0.
TEST(CpIoctlNoState, RefusedUntilTheStateExists) {
  ASSERT_EQ(nullptr, cp_data);
  cp_control_req c{};
  c.cmd = SET_PORTAL_IP;
  cp_lookup_req l{};
  static cp_allow_addrs_req a;
  static cp_allow_ports_req p;
  auto arg = [](void *x) { return x; };
  EXPECT_EQ(-ENODEV, vemo_cp_ioctl_request(CP_IOC_CONTROL, arg(&c)));
  EXPECT_EQ(-ENODEV, vemo_cp_ioctl_request(CP_IOC_LOOKUP_IP, arg(&l)));
  EXPECT_EQ(-ENODEV, vemo_cp_ioctl_request(CP_IOC_CLEAR_ALL, 0));
  EXPECT_EQ(-ENODEV, vemo_cp_ioctl_request(CP_IOC_SET_ALLOW_ADDRS, arg(&a)));
  EXPECT_EQ(-ENODEV, vemo_cp_ioctl_request(CP_IOC_SET_ALLOW_PORTS, arg(&p)));
  EXPECT_EQ(0, vemo_cp_ioctl_request(0x1234, 0));
  // The hooks drop everything without state.
  uint8_t frame[64] = {0};
  cp_frame f{};
  f.data = frame;
  f.len = sizeof(frame);
  EXPECT_EQ(1, vemo_cp_rx_process(&f, 0, 0));
  EXPECT_EQ(1, vemo_cp_tx_process(&f, 0, 0));
}

}  // namespace
}  // namespace cptest
