// The display formats: padding, values by width, flag texts, derived lines.
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "wavetally.h"

namespace {

// Checks the text of the display functions by filling statistics records by hand, capturing what
// is printed and looking for whole lines in it. A Tree supplies one linked radio, VAP and station
// with zeroed figures; each test sets just the fields it is about and displays the level it needs,
// with show_sta() also switching the global mesh flag for the length of one call. has_line() puts
// a newline before the output so that its first line can match too, and a line counts only if it
// is complete, padding and trailing spaces included.
bool has_line(const std::string &out, const std::string &line) {
  return ("\n" + out).find("\n" + line + "\n") != std::string::npos;
}

// One radio, one VAP and one station, linked downwards through vaps and stations and upwards
// through radio and vap. The links point at the object's own members, so a copy would still refer
// to the original; use it in place and do not free its records.
struct Tree {
  radiolevel_stats radio = {};
  vaplevel_stats vap = {};
  nodelevel_stats sta = {};
  Tree() {
    strcpy(radio.name, "wifi3");
    strcpy(vap.name, "ath3");
    vap.radio = &radio;
    radio.vaps = &vap;
    vap.stations = &sta;
    sta.vap = &vap;
    const uint8_t mac[6] = {0x0a, 0xbc, 0x00, 0x01, 0xfe, 0x10};
    memcpy(sta.macaddr, mac, 6);
  }
};

std::string show_sta(const nodelevel_stats &s, int mesh = 0) {
  // The mesh block depends on this global and not on an argument. It is set back to 0 below so
  // that a later display does not inherit it.
  mesh_stats_enabled = mesh;
  std::string out = capture([&] { return nodelevel_display_stats(&s); }).out;
  mesh_stats_enabled = 0;
  return out;
}

TEST(Display, LabelsArePaddedTo31AndLongerOnesPrintedWhole) {
  Tree t;
  t.sta.st.tx_success_mcast_data_packets = 17;
  // "Rx RSSI" has 7 characters and gets 24 spaces to reach 31 before " = ". The value 200 would
  // come out as -56 if it were printed as a signed byte.
  t.sta.st.rx_rssi = 200;
  std::string out = show_sta(t.sta);
  // The 33 characters of "Tx Success Multicast Data Packets" exceed the width, so that label is
  // neither cut nor padded.
  EXPECT_TRUE(has_line(out, "Node Level Stats: 0a:bc:00:01:fe:10 (under VAP ath3)"));
  EXPECT_TRUE(has_line(out, "Tx Success Multicast Data Packets = 17")) << out;
  EXPECT_TRUE(has_line(out, "Rx RSSI                         = 200"));
  EXPECT_TRUE(has_line(out, "Rx packets for last one second  = 0"));  // label ends in a space
}

TEST(Display, AveragesWithoutStationsAndDisabledFlags) {
  Tree t;
  std::string vap = capture([&] { return vaplevel_display_stats(&t.vap, 2); }).out;
  // The Tree does have a station linked in; it is the zero sta_flag, not the list, that brings up
  // <NO STA>.
  EXPECT_TRUE(has_line(vap, "Average Tx Rate (kbps)          = <NO STA>"));
  EXPECT_TRUE(has_line(vap, "Average Rx Rate (kbps)          = <NO STA>"));
  EXPECT_EQ(vap.find("Node Level Stats"), std::string::npos);  // not recursive
  t.vap.st.sta_flag = 1;
  t.vap.st.avg_tx_rate = 150;
  // The second argument is the recursive setting: 1 also prints the stations below the VAP, 2
  // stops at the VAP itself.
  vap = capture([&] { return vaplevel_display_stats(&t.vap, 1); }).out;
  EXPECT_TRUE(has_line(vap, "Average Tx Rate (kbps)          = 150"));
  EXPECT_NE(vap.find("Node Level Stats"), std::string::npos);

  std::string radio = capture([&] { return radiolevel_display_stats(&t.radio, 2); }).out;
  EXPECT_TRUE(has_line(radio, "Channel Utilization (0-255)     = <DISABLED>"));
  EXPECT_TRUE(has_line(radio, "Throughput (kbps)               = <DISABLED>"));
  EXPECT_TRUE(has_line(radio, "PER over configured period (%)  = <DISABLED>"));
  t.radio.st.chan_util_flag = 1;
  // 300 lies outside the range in the label and 255 is more than a percentage can be; both are
  // expected unchanged, as the display does not clamp.
  t.radio.st.chan_util = 300;
  t.radio.st.total_per = 255;
  radio = capture([&] { return radiolevel_display_stats(&t.radio, 2); }).out;
  EXPECT_TRUE(has_line(radio, "Channel Utilization (0-255)     = 300"));
  EXPECT_TRUE(has_line(radio, "Total PER (%)                   = 255"));
}

TEST(Display, MulticastLinesSubtractBroadcast) {
  const struct {
    uint64_t tx_mb, tx_b, rx_mb, rx_b;
    const char *tx_line, *rx_line;
  } cases[] = {
      {10, 4, 9, 3, "Tx multicast Data Packets       = 6", "Rx multicast Data Packets       = 6"},
      {5, 9, 4, 6, "Tx multicast Data Packets       = 18446744073709551612",
       "Rx multicast Data Packets       = 4"},
  };
  for (const auto &c : cases) {
    Tree t;
    t.vap.st.tx_mbcast_data_packets = c.tx_mb;
    t.vap.st.tx_bcast_data_packets = c.tx_b;
    t.vap.st.rx_mbcast_data_packets = c.rx_mb;
    t.vap.st.rx_bcast_data_packets = c.rx_b;
    // Three different figures make the sources visible: dropped is tx_dropped alone, and errored
    // is tx_failures plus rx_errors, 3 + 4 = 7.
    t.vap.st.tx_dropped = 12;
    t.vap.st.tx_failures = 3;
    t.vap.st.rx_errors = 4;
    std::string out = capture([&] { return vaplevel_display_stats(&t.vap, 2); }).out;
    EXPECT_TRUE(has_line(out, c.tx_line)) << out;
    EXPECT_TRUE(has_line(out, c.rx_line)) << out;
    EXPECT_TRUE(has_line(out, "Packets Dropped                 = 12"));
    EXPECT_TRUE(has_line(out, "Packets Errored                 = 7"));
    EXPECT_TRUE(has_line(out, "Rx Dropped                      = 0"));
  }
}

TEST(Display, BandWidthByChannelWidthCode) {
  const struct {
    uint8_t code;
    const char *line;
  } cases[] = {
      {0, "Band Width                      = 20"},
      {1, "Band Width                      = 40"},
      {2, "Band Width                      = 80"},
      {3, "Band Width                      = 160"},
      {4, "Band Width                      = 160"},
      {5, "Band Width: Unknown"},
      {7, "Band Width: Unknown"},
  };
  for (const auto &c : cases) {
    Tree t;
    t.sta.st.chwidth = c.code;
    // The cast makes a failure message show the code as a number, since a uint8_t would be
    // streamed as a character.
    EXPECT_TRUE(has_line(show_sta(t.sta), c.line)) << int(c.code);
  }
}

TEST(Display, StbcFromHtOrVhtCapabilities) {
  const struct {
    uint32_t ht, vht;
    const char *line;
  } cases[] = {
      {0, 0, "stbc                            tx(0) rx(0)"},
      {0x80, 0, "stbc                            tx(1) rx(0)"},
      {0, 0x80, "stbc                            tx(1) rx(0)"},
      {0x100, 0, "stbc                            tx(0) rx(1)"},
      {0x200, 0, "stbc                            tx(0) rx(1)"},
      {0, 0x400, "stbc                            tx(0) rx(1)"},
      {0, 0x800, "stbc                            tx(0) rx(0)"},
      {0x7F, 0x7F, "stbc                            tx(0) rx(0)"},
  };
  for (const auto &c : cases) {
    Tree t;
    t.sta.st.htcap = c.ht;
    t.sta.st.vhtcap = c.vht;
    EXPECT_TRUE(has_line(show_sta(t.sta), c.line)) << c.ht << " " << c.vht;
  }
}

TEST(Display, PpduRatesOnlyWithTheFlag) {
  Tree t;
  t.sta.st.avg_ppdu_tx_rate = 5;
  EXPECT_EQ(show_sta(t.sta).find("Avg ppdu Tx rate(kbps)"), std::string::npos);
  // The value 5 was already stored for the first display and stayed hidden. The flag works as zero
  // or not zero, so 0xFF is as good as 1.
  t.sta.st.ppdu_rate_flag = 0xFF;
  EXPECT_TRUE(has_line(show_sta(t.sta), "Avg ppdu Tx rate(kbps)          = 5"));
}

TEST(Display, MeshBlockNamesModeAssociationAndChains) {
  Tree t;
  uint16_t aid = 300, mode = 22;
  // info is raw bytes, so the 16-bit values are copied in, in host byte order, without relying on
  // the alignment of these offsets.
  memcpy(&t.sta.info[114], &aid, 2);
  memcpy(&t.sta.info[218], &mode, 2);
  t.sta.info[230] = 0x31;
  t.sta.info[231] = 2;
  std::string out = show_sta(t.sta, 1);
  EXPECT_TRUE(has_line(out, " ------ mesh stats for 0a:bc:00:01:fe:10 ------"));
  // 300 is 0x12C, and its low eight bits, 0x2C, are the 44 printed here.
  EXPECT_TRUE(has_line(out, "associd:                        = 44"));
  EXPECT_TRUE(has_line(out, "HW mode: IEEE80211_MODE_11B "));
  // The byte 0x31 holds both figures: the low four bits give tx 1, the high four bits rx 3.
  EXPECT_TRUE(has_line(out, "chainmask (NSS) - tx: 1 rx: 3 "));
  EXPECT_TRUE(has_line(out, "chainmask (NSS)                 tx(1) rx(3)"));
  EXPECT_TRUE(has_line(out, "256 QAM support: Yes "));
  EXPECT_TRUE(has_line(out, "--------------------------------------- "));
  EXPECT_EQ(show_sta(t.sta, 0).find("mesh stats"), std::string::npos);
}

TEST(Display, PhyModeNames) {
  EXPECT_STREQ(wt_phymode_name(0), "IEEE80211_MODE_AUTO");
  EXPECT_STREQ(wt_phymode_name(13), "IEEE80211_MODE_11NG_HT40");
  EXPECT_STREQ(wt_phymode_name(21), "IEEE80211_MODE_11AC_VHT80_80");
  // 22 and the largest 16-bit value get the same name, which is the fallback for numbers past the
  // named modes.
  EXPECT_STREQ(wt_phymode_name(22), "IEEE80211_MODE_11B");
  EXPECT_STREQ(wt_phymode_name(65535), "IEEE80211_MODE_11B");
}

TEST(Display, MacTextIsLowerCaseAndOverwritten) {
  const uint8_t a[6] = {0xAB, 0xCD, 0xEF, 0x01, 0x02, 0x03}, b[6] = {0, 0, 0, 0, 0, 1};
  const char *p = nodelevel_macaddr_string(a);
  EXPECT_STREQ(p, "ab:cd:ef:01:02:03");
  // Both calls return the same buffer, so the second changes the text behind p. A caller that
  // needs two addresses at once has to copy the first.
  EXPECT_EQ(nodelevel_macaddr_string(b), p);
  EXPECT_STREQ(p, "00:00:00:00:00:01");
}

TEST(Display, AccessPointWithoutRadiosPrintsOnlyTheNotice) {
  aplevel_stats ap = {};
  std::string out = capture([&] {
                      // capture() stores an int result, so this call is wrapped in a lambda that
                      // returns 0.
                      aplevel_display_stats(&ap, 1);
                      return 0;
                    }).out;
  EXPECT_EQ(out, "AP Level Stats:\n\nWLAN stats:\nNo radio interfaces found\n\n");
}

}  // namespace
