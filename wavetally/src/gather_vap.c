/* Gathering of VAP and station statistics, the driver parameter reads, and
 * the VAP's sums and averages over its stations. */
#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

#include "driver.h"
#include "wavetally.h"

/* Reads VAP and station statistics from the driver and turns the raw replies into record fields. A
   VAP's own reply is decoded first, then each station on its list is gathered and its rates,
   retries and packet errors are folded back into the VAP, ready for the radio's sums in
   gather_radio.c. Station gathering depends on the links to VAP and radio, whose names address the
   requests, and on the list entry kept at discovery, which supplies rates, RSSI and capabilities.
   Single integer parameters go through one helper that the radio gathering uses as well. */
#define WT_STA_RATES_OFF 61       /* rate set in a station-list entry */
#define WT_STA_RATE_INDEX_OFF 105 /* index of the current transmit rate */
#define WT_RATE_UNIT_KBPS 500u    /* rate-set bytes count 500 kbit/s */
#define WT_RATE_MASK 0x7F         /* bit 7 of a rate byte is a flag */

/* Reads a parameter: the id goes at the start of the union, the value
 * comes back there. */
static int get_param(int sock, const char *ifname, uint32_t id, const char *func,
                     const char *what) {
  struct iwreq wrq;
  if (wt_req_name(&wrq, sizeof wrq, ifname, func, __LINE__) < 0) return -1;
  /* Id and value share the first four bytes of the union, so the request overwrites the id with
     its answer. Copying with memcpy avoids depending on the type of a particular union member. */
  memcpy(&wrq.u, &id, sizeof id);
  if (ioctl(sock, WT_REQ_GETPARAM, &wrq) < 0) {
    perror(what);
    return -1;
  }
  int32_t value;
  memcpy(&value, &wrq.u, sizeof value);
  /* A failure also returns -1, so a parameter whose real value is -1 cannot be told apart from
     one. */
  return value;
}

/* The flag bit separates radio ids from VAP ids in the same request: 114 is 0x72 and goes out as
   0x1072. */
int get_radio_priv_int_param(int sock, const char *ifname, int id) {
  return get_param(sock, ifname, (uint32_t)id | WT_RADIO_PARAM_FLAG, "get_radio_priv_int_param",
                   "ATH_IOCTL_GETPARAM");
}

int get_vap_priv_int_param(int sock, const char *ifname, int id) {
  return get_param(sock, ifname, (uint32_t)id, "get_vap_priv_int_param",
                   "IEEE80211_IOCTL_GETPARAM");
}

/* The two 64-bit counters at @a and @b of a reply, added. */
static uint64_t sum2(const uint8_t *b, size_t a, size_t c) {
  /* The reply holds two like blocks 344 bytes apart, unicast first and multicast/broadcast second,
     so callers pass pairs such as 752 and 1096 to get a total over both. */
  return wt_rd64(b, a) + wt_rd64(b, c);
}

/* Sets the fields of a VAP whose source is its statistics reply. */
static void vap_from_reply(struct vaplevel_stats *vap, const uint8_t *b) {
  struct vap_stats1 *s = &vap->st;
  struct vap_stats2 *s2 = &vap->st2;
  s->tx_data_packets = sum2(b, 752, 1096);
  s->tx_data_bytes = sum2(b, 784, 1128);
  s->tx_data_payload_bytes = sum2(b, 800, 1144);
  for (int ac = 0; ac < WT_NUM_AC; ac++) {
    /* Each access category has its own 64-bit slot: category 1 adds the counters at 824 and 1168. */
    s->tx_data_packets_ac[ac] = sum2(b, 816 + 8 * ac, 1160 + 8 * ac);
    s->rx_data_packets_ac[ac] = sum2(b, 848 + 8 * ac, 1192 + 8 * ac);
  }
  s->rx_data_packets = sum2(b, 760, 1104);
  s->rx_data_bytes = sum2(b, 792, 1136);
  s->rx_data_payload_bytes = sum2(b, 808, 1152);
  /* The same counters that were summed above, now kept apart: tx_data_packets equals this value
     plus tx_mbcast_data_packets. */
  s->tx_ucast_data_packets = wt_rd64(b, 752);
  s->rx_ucast_data_packets = wt_rd64(b, 760);
  s->tx_mbcast_data_packets = wt_rd64(b, 1096);
  s->rx_mbcast_data_packets = wt_rd64(b, 1104);
  s->tx_bcast_data_packets = wt_rd64(b, 1112);
  s->rx_bcast_data_packets = wt_rd64(b, 1120);
  s->rx_mic_errors = wt_rd64(b, 936) + wt_rd64(b, 968) + wt_rd64(b, 992) + wt_rd64(b, 1280) +
                     wt_rd64(b, 1312) + wt_rd64(b, 1336);
  s->rx_decrypt_errors = sum2(b, 904, 1248);
  /* Builds on the decrypt and MIC totals, so those two must be set first. */
  s->rx_errors = s->rx_decrypt_errors + s->rx_mic_errors + wt_rd64(b, 8) + wt_rd64(b, 56) +
                 wt_rd64(b, 256) + wt_rd64(b, 912) + wt_rd64(b, 944) + wt_rd64(b, 976) +
                 wt_rd64(b, 1256) + wt_rd64(b, 1288) + wt_rd64(b, 1320);
  s->tx_failures = wt_rd64(b, 400);
  /* Includes the counter at 352, which is also reported alone as host_discard; adding the two
     fields would count it twice. */
  s->tx_dropped = wt_rd64(b, 352) + wt_rd64(b, 1000) + wt_rd64(b, 1344);
  s->host_discard = wt_rd64(b, 352);
  s->last_tx_rate_ucast = wt_rd64(b, 1024);
  s->last_tx_rate_mcast = wt_rd64(b, 1368);
  s->last_tx_rate_ucast_mcs = wt_rd64(b, 1032);
  s->last_tx_rate_mcast_mcs = wt_rd64(b, 1376);
  s->tx_offer_data_packets = wt_rd64(b, 648);
  s->tx_offer_data_bytes = wt_rd64(b, 656);
  s->mgmt_tx_fail = wt_rd64(b, 664);

  s2->offchan_tx_mgmt = wt_rd32(b, 616);
  s2->offchan_tx_data = wt_rd32(b, 624);
  s2->offchan_tx_failed = wt_rd32(b, 632);
  s2->swba_beacons = wt_rd64(b, 408);
  s2->retries = wt_rd64(b, 1040);
  s2->tx_mgmt_packets = wt_rd64(b, 1048);
  s2->rx_mgmt_packets = wt_rd64(b, 1056);
  s2->conn_refuse_radio = wt_rd64(b, 672);
  s2->conn_refuse_vap = wt_rd64(b, 680);
  s2->auth_attempts = wt_rd64(b, 688);
  s2->auth_success = wt_rd64(b, 696);
  s2->mlme_auth_attempts = wt_rd64(b, 704);
  s2->mlme_auth_success = wt_rd64(b, 712);
}

/* Own counters are assigned afresh, while last_per and the excess retries are added to what the
   record holds. The reply buffer is released on each path out, before any station is visited. */
int vaplevel_gather_stats(int sock, struct vaplevel_stats *vap) {
  struct ifreq ifr;
  assert(vap);
  uint8_t *buf = calloc(1, WT_VAP_STATS_LEN);
  if (!buf) return WT_ENOMEM;
  if (wt_req_name(&ifr, sizeof ifr, vap->name, __func__, __LINE__) < 0) {
    free(buf);
    return WT_ERR;
  }
  ifr.ifr_data = (char *)buf;
  if (ioctl(sock, WT_REQ_80211STATS, &ifr) < 0) {
    free(buf);
    perror("SIOCG80211STATS");
    return WT_ERR;
  }
  vap_from_reply(vap, buf);
  vap->st.chan_util_flag = (uint8_t)get_vap_priv_int_param(sock, vap->name, WT_PARAM_CHAN_UTIL_ON);
  /* The value is requested only when the feature is on; otherwise chan_util keeps its earlier
     content, and the radio's sum skips it because of the flag. */
  if (vap->st.chan_util_flag)
    vap->st.chan_util = (uint16_t)get_vap_priv_int_param(sock, vap->name, WT_PARAM_CHAN_UTIL);
  free(buf);
  /* Without stations sta_flag is not set here, which keeps the VAP out of the radio's rate mean. */
  if (!vap->stations) return WT_OK;

  uint64_t tx_sum = 0, rx_sum = 0;
  uint16_t count = 0;
  for (struct nodelevel_stats *s = vap->stations; s; s = s->next) {
    nodelevel_gather_stats(sock, s);
    /* Error rates are summed, not averaged, unlike the transmit and receive rates: stations with 3
       and 4 raise the VAP's figure by 7. */
    vap->st.last_per += s->st.last_per;
    vap->st.sta_flag = 1;
    tx_sum += s->st.avg_tx_rate;
    rx_sum += s->st.avg_rx_rate;
    for (int ac = 0; ac < WT_NUM_AC; ac++)
      vap->st2.excess_retries_ac[ac] += s->st2.excess_retries_ac[ac];
    count++;
  }
  /* A count that wrapped to 0 (65536 stations) leaves the averages alone. */
  if (count) {
    /* Stations at 6000, 12000 and 54000 give 72000 / 3 = 24000. The 64-bit sums keep many large
       32-bit rates from overflowing. */
    vap->st.avg_tx_rate = (uint32_t)(tx_sum / count);
    vap->st.avg_rx_rate = (uint32_t)(rx_sum / count);
  }
  return WT_OK;
}

/* Sets the fields of a station whose source is its statistics buffer (S)
 * or its station-list entry (I). */
static void sta_from_reply(struct nodelevel_stats *sta, const uint8_t *S) {
  struct node_stats1 *s = &sta->st;
  /* The entry copied at discovery is read up to byte 239 (vhtcap, four bytes at 236), so
     WT_STA_INFO_LEN must not fall below 240. */
  const uint8_t *I = sta->info;
  s->tx_data_packets = wt_rd32(S, 124);
  s->tx_data_bytes = wt_rd64(S, 216);
  s->tx_success_data_packets = wt_rd32(S, 128);
  s->tx_success_data_bytes = wt_rd64(S, 224);
  for (int ac = 0; ac < WT_NUM_AC; ac++) {
    s->tx_data_packets_ac[ac] = wt_rd64(S, 136 + 8 * ac);
    s->rx_data_packets_ac[ac] = wt_rd64(S, 168 + 8 * ac);
    sta->st2.excess_retries_ac[ac] = wt_rd64(S, 408 + 8 * ac);
  }
  s->rx_data_packets = wt_rd32(S, 8);
  s->rx_data_bytes = wt_rd64(S, 32);
  s->tx_bytes_1s = wt_rd32(S, 312);
  s->tx_packets_1s = wt_rd32(S, 316);
  s->rx_bytes_1s = wt_rd32(S, 320);
  s->rx_packets_1s = wt_rd32(S, 324);
  s->rx_ucast_data_packets = wt_rd32(S, 20);
  s->rx_ucast_data_bytes = wt_rd64(S, 440);
  s->rx_mcast_data_packets = wt_rd32(S, 24);
  s->rx_mcast_data_bytes = wt_rd64(S, 448);
  s->tx_success_ucast_data_packets = wt_rd32(S, 204);
  s->tx_success_ucast_data_bytes = wt_rd64(S, 456);
  s->tx_success_mcast_data_packets = wt_rd32(S, 208);
  s->tx_success_mcast_data_bytes = wt_rd64(S, 464);
  s->last_per = wt_rd64(S, 40);
  s->avg_tx_rate = wt_rd32(I, 108);
  /* With no average in the entry, the current rate stands in. Index 3 picks the byte at 64, and a
     byte of 0x8C loses its flag bit, leaving 12 * 500 = 6000 kbit/s. */
  if (!s->avg_tx_rate) {
    /* An index past the kept entry selects no rate. */
    size_t at = WT_STA_RATES_OFF + I[WT_STA_RATE_INDEX_OFF];
    s->avg_tx_rate = at < WT_STA_INFO_LEN ? WT_RATE_UNIT_KBPS * (I[at] & WT_RATE_MASK) : 0;
  }
  s->avg_rx_rate = wt_rd32(I, 212);
  s->host_discard = wt_rd32(S, 292);
  /* Kept to 32 bits, so the sum wraps modulo 2^32. */
  s->rx_mic_errors = (uint32_t)(wt_rd32(S, 76) + wt_rd32(S, 80) + wt_rd32(S, 84));
  s->rx_decrypt_errors = wt_rd32(S, 112);
  s->rx_errors =
      s->rx_mic_errors + wt_rd32(S, 68) + wt_rd32(S, 88) + wt_rd32(S, 92) + wt_rd32(S, 112);
  s->tx_failures = (uint32_t)(wt_rd32(S, 240) + wt_rd32(S, 292));
  /* Widening the first operand makes this a 64-bit addition, so two large 32-bit counters do not
     wrap. */
  s->packets_queued = (uint64_t)wt_rd32(S, 124) + wt_rd32(S, 244);
  s->last_tx_rate = wt_rd32(S, 284);
  s->last_rx_rate = wt_rd32(S, 288);
  s->last_mgmt_rx_rate = wt_rd32(S, 296);
  s->rx_mpdu_count = wt_rd64(S, 472);
  s->rx_ppdu_count = wt_rd64(S, 480);
  s->rx_retry_count = wt_rd64(S, 488);
  s->rx_rssi = I[23];
  s->rx_mgmt_rssi = (uint8_t)wt_rd32(S, 300);
  s->chwidth = I[233];
  s->htcap = wt_rd16(I, 208);
  s->vhtcap = wt_rd32(I, 236);
  s->tx_mgmt_packets = wt_rd32(S, 200);
  s->rx_mgmt_packets = wt_rd32(S, 12);
  for (int i = 0; i < 4; i++) s->ack_rssi_chain[i] = wt_rd32(S, 380 + 4 * i);
  s->avg_ppdu_tx_rate = wt_rd64(S, 496);
  /* The last field ends at byte 511, just below the area the signal histories are written to. */
  s->avg_ppdu_rx_rate = wt_rd64(S, 504);
}

/* One signal-history request with sub-command @sub into @stabuf. */
static int signal_history(int sock, struct iwreq *wrq, struct wt_sighist_cmd *cmd, uint8_t *stabuf,
                          uint32_t sub) {
  /* The whole command is filled in again for each request, and wrq is pointed back at it, since
     wrq last carried the station buffer or an earlier command. The interface name in wrq is left
     as it was. */
  cmd->cmd = WT_SIGHIST_CMD_ID;
  cmd->len = WT_STA_STATS_LEN;
  cmd->subcmd = sub;
  cmd->stabuf = stabuf;
  wrq->u.data.pointer = cmd;
  wrq->u.data.length = WT_SIGHIST_CMD_LEN;
  return ioctl(sock, WT_REQ_SIGNAL_HISTORY, wrq);
}

/* Three requests share one buffer and one request record, so their order matters. If a history
   request fails, the statistics decoded before it stay in the record, but neither history is
   copied. */
int nodelevel_gather_stats(int sock, struct nodelevel_stats *sta) {
  uint8_t stabuf[WT_STA_STATS_LEN];
  struct wt_sighist_cmd cmd;
  struct iwreq wrq;
  assert(sta);
  memset(stabuf, 0, sizeof stabuf);
  memset(&cmd, 0, sizeof cmd);
  if (wt_req_name(&wrq, sizeof wrq, sta->vap->name, __func__, __LINE__) < 0) return WT_ERR;
  /* The buffer works in both directions: the address at its start tells the driver which station
     is meant, and the reply comes back in the same memory. */
  memcpy(stabuf, sta->macaddr, WT_MAC_LEN);
  wrq.u.data.pointer = stabuf;
  wrq.u.data.length = WT_STA_STATS_LEN;
  if (ioctl(sock, WT_REQ_STA_STATS, &wrq) < 0) {
    perror("IEEE80211_IOCTL_STA_STATS");
    return WT_ERR;
  }
  sta->st.ppdu_rate_flag =
      (uint8_t)get_radio_priv_int_param(sock, sta->vap->radio->name, WT_PARAM_PPDU_RATE);
  /* Decoded before the history requests, which pass the same buffer to the driver again. */
  sta_from_reply(sta, stabuf);

  if (signal_history(sock, &wrq, &cmd, stabuf, WT_SIGHIST_ACK) < 0) {
    perror("tr181 get last ack rssi  failed \n");
    return WT_ERR;
  }
  if (signal_history(sock, &wrq, &cmd, stabuf, WT_SIGHIST_BCN) < 0) {
    perror("tr181 get bcn ack rssi  failed \n");
    return WT_ERR;
  }
  struct node_stats2 *s2 = &sta->st2;
  /* The two histories lie side by side, acknowledgements in 512 to 521 and beacons in 522 to 531,
     so both can be copied out after the second request. */
  memcpy(s2->bcn_rssi, stabuf + 522, 4);
  memcpy(s2->bcn_rssi_ts, stabuf + 526, 4);
  s2->bcn_seq = wt_rd16(stabuf, 530);
  memcpy(s2->ack_rssi, stabuf + 512, 4);
  memcpy(s2->ack_rssi_ts, stabuf + 516, 4);
  s2->ack_seq = wt_rd16(stabuf, 520);
  return WT_OK;
}
