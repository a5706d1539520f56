/* The text output: the access-point, radio, VAP and station blocks, the
 * mesh block, the extended per-peer block through the platform statistics
 * library, and the MAC text helper. */
#include <assert.h>
#include <inttypes.h>
#include <stdio.h>
#include <string.h>

#include "wavetally.h"
#include "wlanstats.h"

/* Prints figures that were gathered beforehand; only the extended block makes requests of its own.
   Each level prints its block and, when recursion is asked for, calls the display function of the
   next level for each child, so the output follows the tree depth first. Flags stored beside some
   figures decide whether the number, a placeholder or nothing is shown. The small line helpers
   keep the columns aligned, and the macros keep shared groups of counters identical between
   blocks. */
#define W WT_LABEL_WIDTH
#define WT_PHYMODE_LAST 21 /* highest PHY mode index with a name */
#define WT_WLANSTATS_REQ_LEN 32
#define WT_WLANSTATS_BUF_LEN 7728

/* Stands in for the average rates when their flag is clear, so that a missing average is not taken
   for a rate of zero. */
static const char kNoSta[] = "<NO STA>";
/* Stands in for a figure whose flag is clear, which keeps it apart from a measured zero. */
static const char kDisabled[] = "<DISABLED>";
/* The order is that of the per-category counter arrays: index 0 is best effort and index 3 is
   voice. The leading space indents these lines under their heading. */
static const char *const kAc[WT_NUM_AC] = {" Best effort", " Background", " Video", " Voice"};

/* Indexed directly by the mode number, so the order must not change. A name added at the end needs
   WT_PHYMODE_LAST raised with it, or wt_phymode_name will not reach it. */
static const char *const kPhyModes[WT_PHYMODE_LAST + 1] = {
    "IEEE80211_MODE_AUTO",
    "IEEE80211_MODE_11A",
    "IEEE80211_MODE_11B",
    "IEEE80211_MODE_11G",
    "IEEE80211_MODE_FH",
    "IEEE80211_MODE_TURBO_A",
    "IEEE80211_MODE_TURBO_G",
    "IEEE80211_MODE_11NA_HT20",
    "IEEE80211_MODE_11NG_HT20",
    "IEEE80211_MODE_11NA_HT40PLUS",
    "IEEE80211_MODE_11NA_HT40MINUS",
    "IEEE80211_MODE_11NG_HT40PLUS",
    "IEEE80211_MODE_11NG_HT40MINUS",
    "IEEE80211_MODE_11NG_HT40",
    "IEEE80211_MODE_11NA_HT40",
    "IEEE80211_MODE_11AC_VHT20",
    "IEEE80211_MODE_11AC_VHT40PLUS",
    "IEEE80211_MODE_11AC_VHT40MINUS",
    "IEEE80211_MODE_11AC_VHT40",
    "IEEE80211_MODE_11AC_VHT80",
    "IEEE80211_MODE_11AC_VHT160",
    "IEEE80211_MODE_11AC_VHT80_80",
};

/* Channel widths in MHz by code; codes above the table have none. */
static const unsigned kBandWidth[] = {20, 40, 80, 160, 160};

/*
 * Every line goes through stdio: main() gives stdout a large buffer when it
 * leads to a pipe or a file, so a recursive run of some seventy lines per
 * station costs few writes. A value line is the label left-justified in
 * WT_LABEL_WIDTH columns (a longer one whole), " = " and the value.
 */
static void line_llu(const char *label, uint64_t v) {
  /* The star takes the column width from the W argument, and PRIu64 supplies the right conversion
     for a 64-bit value on each platform. */
  printf("%-*s = %" PRIu64 "\n", W, label, v);
}
static void line_u(const char *label, uint32_t v) {
  printf("%-*s = %u\n", W, label, v);
}
static void line_hu(const char *label, uint16_t v) {
  printf("%-*s = %hu\n", W, label, v);
}
static void line_hhu(const char *label, unsigned v) {
  /* The cast keeps the low eight bits: 255 prints as 255, 256 as 0. */
  printf("%-*s = %hhu\n", W, label, (unsigned char)v);
}
static void line_s(const char *label, const char *value) {
  printf("%-*s = %s\n", W, label, value);
}
/* The heading must bring its own line end, and v must point to at least WT_NUM_AC values. */
static void per_ac(const char *heading, const uint64_t *v) {
  fputs(heading, stdout);
  for (int ac = 0; ac < WT_NUM_AC; ac++) line_llu(kAc[ac], v[ac]);
}

/*
 * Runs of counter lines that more than one block shows, in the same order
 * and with the same labels; @s is any statistics block with these fields
 * (data and errors: access point and radio; refused connections and
 * authentications: radio and VAP).
 */
#define SHOW_DATA_COUNTERS(s)                                                 \
  do {                                                                        \
    line_llu("Tx Data Packets", (s)->tx_data_packets);                        \
    line_llu("Tx Data Bytes", (s)->tx_data_bytes);                            \
    line_llu("Rx Data Packets", (s)->rx_data_packets);                        \
    line_llu("Rx Data Bytes", (s)->rx_data_bytes);                            \
    line_llu("Tx Unicast Data Packets", (s)->tx_ucast_data_packets);          \
    line_llu("Tx Multi/Broadcast Data Packets", (s)->tx_mbcast_data_packets); \
  } while (0)
/* A macro rather than a function, because the blocks passed in have different types that share
   only the field names. The argument is evaluated once per line, so pass a plain pointer without
   side effects. The do/while wrapper makes the group one statement, which keeps it usable in an if
   without braces. */
#define SHOW_ERROR_COUNTERS(s)                                \
  do {                                                        \
    line_llu("Rx PHY errors", (s)->rx_phy_errors);            \
    line_llu("Rx CRC errors", (s)->rx_crc_errors);            \
    line_llu("Rx MIC errors", (s)->rx_mic_errors);            \
    line_llu("Rx Decryption errors", (s)->rx_decrypt_errors); \
    line_llu("Rx errors", (s)->rx_errors);                    \
    line_llu("Tx failures", (s)->tx_failures);                \
    line_llu("Tx Dropped", (s)->tx_dropped);                  \
  } while (0)
/* For a VAP these counters are in the second block, vap_stats2, so vaplevel_display_stats passes
   s2 here and not s. */
#define SHOW_ADMISSION_COUNTERS(s)                                      \
  do {                                                                  \
    line_llu("Connections refuse Radio limit", (s)->conn_refuse_radio); \
    line_llu("Connections refuse Vap limit", (s)->conn_refuse_vap);     \
    line_llu("802.11 Auth Attempts", (s)->auth_attempts);               \
    line_llu("802.11 Auth Success", (s)->auth_success);                 \
    line_llu("MLME Authorize Attempts", (s)->mlme_auth_attempts);       \
    line_llu("MLME Authorize Success", (s)->mlme_auth_success);         \
  } while (0)

/* Returns a static buffer that the next call overwrites. Print or copy the text before asking for
   another address: two calls in one printf would show the same address twice. The text takes 17
   characters and the terminating null. */
const char *nodelevel_macaddr_string(const uint8_t *mac) {
  static char buf[WT_MACTEXT_LEN];
  snprintf(buf, sizeof buf, "%02x:%02x:%02x:%02x:%02x:%02x", mac[0], mac[1], mac[2], mac[3], mac[4],
           mac[5]);
  return buf;
}

const char *wt_phymode_name(unsigned index) {
  /* Numbers above the table fall back to entry 2: 21 gives IEEE80211_MODE_11AC_VHT80_80, but 22
     gives IEEE80211_MODE_11B. The result is never NULL, so it can go straight into printf. */
  return index > WT_PHYMODE_LAST ? kPhyModes[2] : kPhyModes[index];
}

static int is_recursive(int recursive) {
  /* Clears the bits of WT_NOT_RECURSIVE before testing, so both that value and plain zero mean no
     recursion. */
  return (recursive & ~WT_NOT_RECURSIVE) != 0;
}

void aplevel_display_stats(const struct aplevel_stats *ap, int recursive) {
  const struct ap_stats *s = &ap->st;
  fputs("AP Level Stats:\n\n", stdout);
  /* Without radios a short notice replaces the whole block, so no counters of an empty tree are
     printed. */
  if (!ap->radios) {
    fputs("WLAN stats:\nNo radio interfaces found\n\n", stdout);
  } else {
    fputs("WLAN Stats:\n", stdout);
    SHOW_DATA_COUNTERS(s);
    if (s->resource_flag)
      line_hu("Resource Utilization (0-255)", s->resource_util);
    else
      line_s("Resource Utilization (0-255)", kDisabled);
    /* One flag covers both averages, so they are shown or replaced together. */
    if (s->rate_flag) {
      line_u("Average Tx Rate (kbps)", s->avg_tx_rate);
      line_u("Average Rx Rate (kbps)", s->avg_rx_rate);
    } else {
      line_s("Average Tx Rate (kbps)", kNoSta);
      line_s("Average Rx Rate (kbps)", kNoSta);
    }
    SHOW_ERROR_COUNTERS(s);
    if (s->throughput_flag)
      line_u("Throughput (kbps)", s->throughput);
    else
      line_s("Throughput (kbps)", kDisabled);
    line_hhu("Total PER (%)", s->total_per);
    if (s->per_period_flag)
      line_hhu("PER over configured period (%)", s->per_period);
    else
      line_s("PER over configured period (%)", kDisabled);
    putchar('\n');
  }
  /* The recursive value is handed down unchanged, so a single choice at the top reaches the
     stations. */
  if (is_recursive(recursive))
    for (const struct radiolevel_stats *r = ap->radios; r; r = r->next)
      radiolevel_display_stats(r, recursive);
}

/* The radio must not be NULL. The result is 0 in every case, and the recursive caller above
   ignores it. */
int radiolevel_display_stats(const struct radiolevel_stats *radio, int recursive) {
  assert(radio);
  const struct radio_stats *s = &radio->st;
  printf("Radio Level Stats: %s\n", radio->name);
  SHOW_DATA_COUNTERS(s);
  per_ac("Tx Data Packets per AC:\n", s->tx_data_packets_ac);
  per_ac("Rx Data Packets per AC:\n", s->rx_data_packets_ac);
  /* The flag belongs to this one figure; the throughput and the PER over the configured period
     have their own. */
  if (s->chan_util_flag)
    line_hu("Channel Utilization (0-255)", s->chan_util);
  else
    line_s("Channel Utilization (0-255)", kDisabled);
  line_llu("Tx Beacon Frames", s->tx_beacon_frames);
  line_llu("Tx Mgmt Frames", s->tx_mgmt_frames);
  line_llu("Rx Mgmt Frames", s->rx_mgmt_frames);
  line_llu("Tx Ctl Frames", s->tx_ctl_frames);
  line_llu("Rx Ctl Frames", s->rx_ctl_frames);
  line_hhu("Rx RSSI", s->rx_rssi);
  SHOW_ERROR_COUNTERS(s);
  SHOW_ADMISSION_COUNTERS(s);
  line_hhu("Self BSS chan util", s->self_bss_util);
  line_hhu("OBSS chan util", s->obss_util);
  if (s->throughput_flag)
    line_u("Throughput (kbps)", s->throughput);
  else
    line_s("Throughput (kbps)", kDisabled);
  if (s->per_period_flag)
    line_hhu("PER over configured period (%)", s->per_period);
  else
    line_s("PER over configured period (%)", kDisabled);
  line_hhu("Total PER (%)", s->total_per);
  putchar('\n');
  /* The radio block is already complete, with its closing blank line, before the first VAP starts. */
  if (is_recursive(recursive))
    for (const struct vaplevel_stats *v = radio->vaps; v; v = v->next)
      vaplevel_display_stats(v, recursive);
  return 0;
}

int vaplevel_display_stats(const struct vaplevel_stats *vap, int recursive) {
  assert(vap);
  const struct vap_stats1 *s = &vap->st;
  const struct vap_stats2 *s2 = &vap->st2;
  /* Follows the link back to the radio, so the VAP has to be attached to one even when it is
     displayed alone. */
  printf("VAP Level Stats: %s (under radio %s)\n", vap->name, vap->radio->name);
  line_llu("Tx Data Packets", s->tx_data_packets);
  line_llu("Tx Data Bytes", s->tx_data_bytes);
  line_llu("Tx Offer Data Packets", s->tx_offer_data_packets);
  line_llu("Tx Offer Data Bytes", s->tx_offer_data_bytes);
  line_llu("Tx Data Payload Bytes", s->tx_data_payload_bytes);
  line_llu("Rx Data Packets", s->rx_data_packets);
  line_llu("Rx Data Bytes", s->rx_data_bytes);
  line_llu("Rx Data Payload Bytes", s->rx_data_payload_bytes);
  per_ac("Tx Data Packets per AC:\n", s->tx_data_packets_ac);
  per_ac("Rx Data Packets per AC:\n", s->rx_data_packets_ac);
  line_llu("Tx Unicast Data Packets", s->tx_ucast_data_packets);
  line_llu("Rx Unicast Data Packets", s->rx_ucast_data_packets);
  line_llu("Tx Multi/Broadcast Data Packets", s->tx_mbcast_data_packets);
  line_llu("Rx Multi/Broadcast Data Packets", s->rx_mbcast_data_packets);
  line_llu("Last Packet Error Rate(PER)", s->last_per);
  /* Both averages depend on sta_flag; without it the no-station placeholder takes their place. */
  if (s->sta_flag) {
    line_u("Average Tx Rate (kbps)", s->avg_tx_rate);
    line_u("Average Rx Rate (kbps)", s->avg_rx_rate);
  } else {
    line_s("Average Tx Rate (kbps)", kNoSta);
    line_s("Average Rx Rate (kbps)", kNoSta);
  }
  line_llu("Tx multicast Data Packets", s->tx_mbcast_data_packets - s->tx_bcast_data_packets);
  line_llu("Tx Broadcast Data Packets", s->tx_bcast_data_packets);
  /* The combined counter includes broadcasts, so multicast is the difference: 10 combined and 3
     broadcast print 7. If broadcast is the larger, as with 2 and 5, the difference would wrap to a
     huge unsigned number, so the combined count of 2 is printed instead. */
  line_llu("Rx multicast Data Packets", s->rx_mbcast_data_packets >= s->rx_bcast_data_packets
                                            ? s->rx_mbcast_data_packets - s->rx_bcast_data_packets
                                            : s->rx_mbcast_data_packets);
  line_llu("Rx Broadcast Data Packets", s->rx_bcast_data_packets);
  /* Sums both directions, whose parts follow on their own lines: 4 dropped on receive and 3 on
     transmit print 7 here. */
  line_llu("Packets Dropped", s->tx_dropped + s->rx_dropped);
  line_llu("Packets Errored", s->tx_failures + s->rx_errors);
  line_llu("Rx errors", s->rx_errors);
  line_llu("Rx Dropped", s->rx_dropped);
  line_llu("Tx failures", s->tx_failures);
  line_llu("Tx Dropped", s->tx_dropped);
  line_llu("Host Discard", s->host_discard);
  line_llu("Rx MIC Errors", s->rx_mic_errors);
  /* These four labels are padded by hand to one length, so their equals signs line up even if the
     labels are wider than the label column. */
  line_llu("Last Tx rate for unicast Packets       ", s->last_tx_rate_ucast);
  line_llu("Last Tx rate for unicast Packets(mcs)  ", s->last_tx_rate_ucast_mcs);
  line_llu("Last Tx rate for multicast Packets     ", s->last_tx_rate_mcast);
  line_llu("Last Tx rate for multicast Packets(mcs)", s->last_tx_rate_mcast_mcs);
  line_u("Total number of offchan TX mgmt frames", s2->offchan_tx_mgmt);
  line_u("Total number of offchan TX data frames", s2->offchan_tx_data);
  line_u("Number of failed offchan TX frames", s2->offchan_tx_failed);
  line_llu("Total beacons sent to fw in SWBA intr", s2->swba_beacons);
  line_llu("Retries", s2->retries);
  line_llu("Tx Mgmt Packets", s2->tx_mgmt_packets);
  line_llu("Rx Mgmt Packets", s2->rx_mgmt_packets);
  SHOW_ADMISSION_COUNTERS(s2);
  per_ac("Excessive retries per AC:\n", s2->excess_retries_ac);
  putchar('\n');
  /* Comes from the first block although the lines before it come from the second, and stands
     between blank lines of its own. */
  line_llu("Mgmt Tx Fail", s->mgmt_tx_fail);
  putchar('\n');
  if (is_recursive(recursive))
    for (const struct nodelevel_stats *n = vap->stations; n; n = n->next)
      nodelevel_display_stats(n);
  return 0;
}

/* The mesh block of a station. */
static void mesh_display(const struct nodelevel_stats *sta) {
  const struct node_stats1 *s = &sta->st;
  /* Raw bytes of the station's info record, read below at fixed offsets; a change in that record's
     layout has to be followed here and in nodelevel_display_stats. */
  const uint8_t *I = sta->info;
  printf("\n ------ mesh stats for %s ------\n", nodelevel_macaddr_string(sta->macaddr));
  line_hhu("associd: ", wt_rd16(I, 114));
  printf("HW mode: %s \n", wt_phymode_name(wt_rd16(I, 218)));
  /* One byte holds both values, transmit in the low four bits and receive in the high four: 0x32
     prints tx 2 and rx 3. */
  printf("chainmask (NSS) - tx: %d rx: %d \n", I[230] & 0x0F, I[230] >> 4);
  printf("256 QAM support: %s \n", I[231] ? "Yes" : "No");
  line_llu("Last rx rate (data): ", s->last_rx_rate);
  line_hhu("Rx RSSI (data): ", s->rx_rssi);
  line_llu("Last rx rate (mgmt): ", s->last_mgmt_rx_rate);
  line_hhu("Rx RSSI (mgmt): ", s->rx_mgmt_rssi);
  line_llu("Rx Data Bytes: ", s->rx_data_bytes);
  line_llu("Rx MIC Errors: ", s->rx_mic_errors);
  line_llu("Rx Decryption errors: ", s->rx_decrypt_errors);
  line_llu("Rx errors: ", s->rx_errors);
  line_llu("Last tx rate", s->last_tx_rate);
  line_llu("Tx Data Packets", s->tx_data_packets);
  line_llu("Tx Data Bytes", s->tx_data_bytes);
  line_llu("Tx failures", s->tx_failures);
  fputs("--------------------------------------- \n", stdout);
}

/* Prints exactly four bytes in decimal, without the label column or the equals sign of the other
   lines, so b must point to at least four. */
static void four_bytes(const char *label, const uint8_t *b) {
  printf("%s %d %d %d %d\n", label, b[0], b[1], b[2], b[3]);
}

/* Takes yes/no values as well as numbers; a condition arrives as 1 or 0. */
static void tx_rx(const char *label, int tx, int rx) {
  printf("%s tx(%d) rx(%d)\n", label, tx, rx);
}

/* Returns 0 in every case, which run_level takes as leave to add the extended block. The station
   must be linked to its VAP, whose name goes into the heading. */
int nodelevel_display_stats(const struct nodelevel_stats *sta) {
  assert(sta);
  const struct node_stats1 *s = &sta->st;
  const struct node_stats2 *s2 = &sta->st2;
  /* The precision limits how much of the VAP name is read, so a name that fills its field without
     a terminating null still prints correctly. */
  printf("Node Level Stats: %s (under VAP %.*s)\n", nodelevel_macaddr_string(sta->macaddr),
         WT_IFNAME_LEN, sta->vap->name);
  line_llu("Tx Data Packets", s->tx_data_packets);
  line_llu("Tx Data Bytes", s->tx_data_bytes);
  line_llu("Tx Success Data Packets", s->tx_success_data_packets);
  line_llu("Tx Success Data Bytes", s->tx_success_data_bytes);
  per_ac("Tx Data Packets per AC:\n", s->tx_data_packets_ac);
  per_ac("Rx Data Packets per AC:\n", s->rx_data_packets_ac);
  line_llu("Tx Success Unicast Data Packets", s->tx_success_ucast_data_packets);
  line_llu("Tx Success Unicast Data Bytes", s->tx_success_ucast_data_bytes);
  line_llu("Tx Success Multicast Data Packets", s->tx_success_mcast_data_packets);
  line_llu("Tx Success Multicast Data Bytes", s->tx_success_mcast_data_bytes);
  line_llu("Last Packet Error Rate (PER)", s->last_per);
  line_llu("Rx Data Packets", s->rx_data_packets);
  line_llu("Rx Data Bytes", s->rx_data_bytes);
  line_llu("Rx Unicast   Data Packets", s->rx_ucast_data_packets);
  line_llu("Rx Unicast   Data Bytes", s->rx_ucast_data_bytes);
  line_llu("Rx Multicast Data Packets", s->rx_mcast_data_packets);
  line_llu("Rx Multicast Data Bytes", s->rx_mcast_data_bytes);
  line_u("Average Tx Rate (kbps)", s->avg_tx_rate);
  line_u("Average Rx Rate (kbps)", s->avg_rx_rate);
  line_llu("Last tx rate", s->last_tx_rate);
  line_llu("Last rx rate", s->last_rx_rate);
  line_llu("Last mgmt rx rate", s->last_mgmt_rx_rate);
  line_llu("Rx MIC Errors", s->rx_mic_errors);
  line_llu("Rx Decryption errors", s->rx_decrypt_errors);
  line_llu("Rx errors", s->rx_errors);
  line_llu("Packets Queued", s->packets_queued);
  line_llu("Host Discard", s->host_discard);
  line_llu("Tx Mgmt Packets", s->tx_mgmt_packets);
  line_llu("Rx Mgmt Packets", s->rx_mgmt_packets);
  line_llu("Rx mpdu count", s->rx_mpdu_count);
  line_llu("Rx ppdu count", s->rx_ppdu_count);
  line_llu("Rx retry count", s->rx_retry_count);
  /* Unlike the flagged figures of the higher levels, these two lines are left out altogether when
     the flag is clear, so the number of lines per station varies. */
  if (s->ppdu_rate_flag) {
    line_llu("Avg ppdu Tx rate(kbps)", s->avg_ppdu_tx_rate);
    line_llu("Avg ppdu Rx rate(kbps)", s->avg_ppdu_rx_rate);
  }
  line_llu("Tx failures", s->tx_failures);
  line_hhu("Rx RSSI", s->rx_rssi);
  line_hhu("Rx MGMT RSSI", s->rx_mgmt_rssi);
  per_ac("Excessive retries per AC:\n", s2->excess_retries_ac);
  line_u("Ack RSSI chain 1", s->ack_rssi_chain[0]);
  line_u("Ack RSSI chain 2", s->ack_rssi_chain[1]);
  line_u("Ack RSSI chain 3", s->ack_rssi_chain[2]);
  line_u("Ack RSSI chain 4", s->ack_rssi_chain[3]);
  /* Checks the code against the table size before using it as an index: code 2 prints 80, code 4
     prints 160, and code 5 prints Unknown. */
  if (s->chwidth < sizeof kBandWidth / sizeof kBandWidth[0])
    line_u("Band Width", kBandWidth[s->chwidth]);
  else
    fputs("Band Width: Unknown\n", stdout);
  /* Support counts if either the HT or the VHT capabilities announce it. The receive masks cover
     fields of several bits, but the logical operators reduce them to 0 or 1: an htcap of 0x200
     prints tx(0) rx(1), not a number of streams. */
  tx_rx("stbc                           ", (s->htcap & 0x80) || (s->vhtcap & 0x80),
        (s->htcap & 0x300) || (s->vhtcap & 0x700));
  /* The same packed byte as in the mesh block: 0x21 prints tx(1) rx(2). */
  tx_rx("chainmask (NSS)                ", sta->info[230] & 0x0F, sta->info[230] >> 4);
  line_llu("Tx packets for last one second ", s->tx_packets_1s);
  line_llu("Tx bytes for last one second", s->tx_bytes_1s);
  line_llu("Rx packets for last one second ", s->rx_packets_1s);
  line_llu("Rx bytes for last one second", s->rx_bytes_1s);
  line_u("Seq no of last rx ack", s2->ack_seq);
  line_u("Seq no of last rx bcn", s2->bcn_seq);
  /* Each row of four signal values is followed by the row of their timestamps, so the columns of
     the two rows belong together. */
  four_bytes("Last 4 ACK RSSI:", s2->ack_rssi);
  four_bytes("Timestamps of Last 4 ACK RSSI:", s2->ack_rssi_ts);
  four_bytes("Last 4 BCN RSSI:", s2->bcn_rssi);
  four_bytes("Timestamps of Last 4 BCN RSSI:", s2->bcn_rssi_ts);
  putchar('\n');
  /* Appended to every station block, also in a recursive run, once -M has set the global. */
  if (mesh_stats_enabled) mesh_display(sta);
  return 0;
}

/* Makes two rounds, transmit then receive: prepare the request in buf, send it to the radio, let
   the library handle the reply. Returns 0 even when a request fails, so the caller cannot tell
   from the result whether both parts were shown. The static buffers rule out overlapping calls. */
int nodelevel_display_extended_stats(const uint8_t *mac, const char *radio_name) {
  static uint8_t req[WT_WLANSTATS_REQ_LEN];
  /* The library calls are not told the size of either array, so both must stay large enough for
     what the library reads and writes. */
  static uint8_t buf[WT_WLANSTATS_BUF_LEN];
  assert(mac && radio_name);
  /* Static arrays keep their contents between calls, so both are cleared to keep an earlier
     station's data out of this request. */
  memset(req, 0, sizeof req);
  memset(buf, 0, sizeof buf);
  fputs("\n-----------------extended stats---------------------- \n", stdout);
  wlanstats_peer_tx_stats_prepare(buf, mac);
  /* Empties the stdio buffer, so the heading is already out before the library and the driver are
     called. */
  fflush(stdout);
  /* A failed request ends the block at once: the receive part is not tried and no closing line is
     printed. */
  if (wlanstats_send_ioctl_command(radio_name, req, buf) < 0) return 0;
  wlanstats_peer_tx_stats_handle(buf);
  fflush(stdout);
  fputs("--------------------------------------- \n", stdout);
  /* Reuses the buffer of the first round, so the transmit reply must have been handled before this
     point. */
  wlanstats_peer_rx_stats_prepare(buf, mac);
  /* If only this request fails, the transmit part is already printed and stays in the output. */
  if (wlanstats_send_ioctl_command(radio_name, req, buf) < 0) return 0;
  wlanstats_peer_rx_stats_handle(buf);
  fflush(stdout);
  fputs("--------------------------------------- \n", stdout);
  return 0;
}
