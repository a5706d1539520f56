// The control header as the portal daemon sees it: request numbers equal
// the kernel's ioctl encoding, records have the documented layout.
#include <gtest/gtest.h>
#include <linux/ioctl.h>

#include <cstddef>

#include "vemo_cp.h"

// Pins the ioctl numbers and record layouts shared by the portal daemon and the kernel. The first
// test checks each number twice, as a literal and as the kernel macro's result, so a changed
// record size shows up there too. The second checks the offsets and sizes behind those numbers.
TEST(CpHeader, RequestNumbersAreTheKernelEncoding) {
  EXPECT_EQ(CP_IOC_CONTROL, 0x404C4101u);
  EXPECT_EQ(CP_IOC_LOOKUP_IP, 0xC0104102u);
  EXPECT_EQ(CP_IOC_CLEAR_ALL, 0x00004103u);
  // The size sits in bits 16 and up: 24 VAPs * 50 entries * 8 bytes = 9600 = 0x2580, and the write
  // direction adds 0x4000, giving 0x6580.
  EXPECT_EQ(CP_IOC_SET_ALLOW_ADDRS, 0x65804104u);
  EXPECT_EQ(CP_IOC_SET_ALLOW_PORTS, 0x52C04105u);
  EXPECT_EQ(CP_IOC_CONTROL, static_cast<unsigned>(_IOW('A', 1, struct cp_control_req)));
  EXPECT_EQ(CP_IOC_LOOKUP_IP, static_cast<unsigned>(_IOWR('A', 2, struct cp_lookup_req)));
  EXPECT_EQ(CP_IOC_CLEAR_ALL, static_cast<unsigned>(_IO('A', 3)));
  EXPECT_EQ(CP_IOC_SET_ALLOW_ADDRS, static_cast<unsigned>(_IOW('A', 4, struct cp_allow_addrs_req)));
  EXPECT_EQ(CP_IOC_SET_ALLOW_PORTS, static_cast<unsigned>(_IOW('A', 5, struct cp_allow_ports_req)));
}

TEST(CpHeader, RecordLayout) {
  EXPECT_EQ(76u, sizeof(cp_control_req));
  EXPECT_EQ(0u, offsetof(cp_control_req, vap));
  EXPECT_EQ(4u, offsetof(cp_control_req, cmd));
  EXPECT_EQ(8u, offsetof(cp_control_req, mac));
  EXPECT_EQ(72u, offsetof(cp_control_req, value));
  EXPECT_EQ(16u, sizeof(cp_lookup_req));
  EXPECT_EQ(0u, offsetof(cp_lookup_req, ip));
  EXPECT_EQ(4u, offsetof(cp_lookup_req, found));
  EXPECT_EQ(5u, offsetof(cp_lookup_req, mac));
  EXPECT_EQ(12u, offsetof(cp_lookup_req, vap));
  // Uploads: VAP 0 first, entry 0 first; pairs are (addr, mask).
  EXPECT_EQ(8u * 50u, offsetof(cp_allow_addrs_req, vap[1]));
  EXPECT_EQ(4u, offsetof(cp_allow_addr, mask));
  // 4600 + 196 = 4796, the last word of the 4800-byte upload.
  EXPECT_EQ(4u * 50u * 23u + 4u * 49u, offsetof(cp_allow_ports_req, vap[23][49]));
  EXPECT_EQ(0, STA_AUTH);
  EXPECT_EQ(5, SET_PORTAL_MAC);
}
