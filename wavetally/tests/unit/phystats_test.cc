// The long PHY-statistics reply: twelve entries of 376 bytes added to what
// the radio record already holds, in 64-bit wrap-around arithmetic.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "wavetally.h"

namespace {

void put64(std::vector<uint8_t> &b, size_t off, uint64_t v) {
  memcpy(&b[off], &v, 8);
}

TEST(PhyStats, TwelveEntriesAddPhyAndCrcErrors) {
  std::vector<uint8_t> buf(4512, 0);
  for (size_t e = 0; e < 12; e++) {
    size_t b = e * 376;
    put64(buf, b + 64, 1000 + e);  // errors
    put64(buf, b + 160, 10);       // minus three kinds not counted as PHY errors
    put64(buf, b + 168, 20);
    put64(buf, b + 312, 30);
    put64(buf, b + 48, e + 1);  // CRC errors
  }
  buf[375] = 0xFF;  // bytes between the fields are not read
  radio_stats st = {};
  st.rx_phy_errors = 5;
  st.rx_crc_errors = 7;
  wt_phystats_add_entries(&st, buf.data());
  EXPECT_EQ(st.rx_phy_errors, 5u + 12 * 940 + 66);
  EXPECT_EQ(st.rx_crc_errors, 7u + 78);
}

TEST(PhyStats, SubtractionWrapsAround) {
  std::vector<uint8_t> buf(4512, 0);
  put64(buf, 160, 3);  // entry 0: 0 - 3
  radio_stats st = {};
  wt_phystats_add_entries(&st, buf.data());
  EXPECT_EQ(st.rx_phy_errors, UINT64_MAX - 2);
}

}  // namespace
