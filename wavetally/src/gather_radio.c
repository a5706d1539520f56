/* Gathering of radio statistics (both PHY-statistics reply layouts and the
 * radio statistics), the radio's sums and averages over its VAPs, and the
 * access point's totals over the radios. */
#include <assert.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/ioctl.h>

#include "driver.h"
#include "wavetally.h"

/* Gathers driver figures and adds them up through the tree: the access point walks its radios, and
   each radio reads its own figures before it walks its VAPs, whose gathering is in gather_vap.c.
   Driver replies are flat byte buffers decoded at fixed offsets, in one of two layouts picked by a
   radio parameter. Packet and error totals are added to what a record already holds, so they rely
   on records that start at zero, as the calloc in hierarchy.c leaves the radios. Utilisation and
   rates travel upwards as means, guarded by flags that tell whether a value exists. */
void wt_phystats_add_entries(struct radio_stats *st, const uint8_t *buf) {
  for (int i = 0; i < WT_PHYSTATS_ENTRIES; i++) {
    /* The last entry, 11, starts at 11 * 376 = 4136 and ends at 4512, exactly the long reply's
       length. */
    const uint8_t *e = buf + (size_t)i * WT_PHYSTATS_ENTRY_LEN;
    /* Three counters are taken off the one at 64: with 100, 10, 5 and 2 the entry adds 83. */
    st->rx_phy_errors += wt_rd64(e, 64) - wt_rd64(e, 160) - wt_rd64(e, 168) - wt_rd64(e, 312);
    st->rx_crc_errors += wt_rd64(e, 48);
  }
}

/* The short PHY-statistics reply: the radio's own figures. */
static void phystats_short(struct radio_stats *st, const uint8_t *b) {
  /* Plain assignments, unlike the long layout's running sums: this one reply carries the CRC and
     PHY errors too, so no second request follows it. */
  st->tx_beacon_frames = wt_rd64(b, 0);
  st->tx_mgmt_frames = wt_rd32(b, 24);
  st->rx_mgmt_frames = wt_rd32(b, 36);
  st->rx_ctl_frames = wt_rd32(b, 44);
  st->rx_rssi = b[132];
  st->rx_crc_errors = wt_rd32(b, 196);
  st->rx_phy_errors = wt_rd32(b, 200);
  st->tx_ctl_frames = wt_rd32(b, 212);
  st->self_bss_util = b[237];
  st->obss_util = b[238];
}

/* Completes the long layout, whose entries yield only the CRC and PHY errors. The control-frame
   counts are not set on this path. */
static void athstats(struct radio_stats *st, const uint8_t *b) {
  st->tx_mgmt_frames = wt_rd32(b, 164);
  st->rx_mgmt_frames = wt_rd32(b, 284);
  st->self_bss_util = b[288];
  st->obss_util = b[289];
  st->rx_rssi = b[2363];
  st->tx_beacon_frames = wt_rd32(b, 2372);
}

/* The radio's own figures; 0 or -1. */
static int radio_own(int sock, struct radiolevel_stats *radio, struct ifreq *ifr) {
  struct radio_stats *st = &radio->st;
  /* The caller must have stored param_114 already, because it decides both the buffer size and the
     decoder used below. */
  size_t len = radio->param_114 ? WT_PHYSTATS_SHORT_LEN : WT_PHYSTATS_LONG_LEN;
  uint8_t *buf = calloc(1, len);
  if (!buf) return WT_ERR;
  ifr->ifr_data = (char *)buf;
  if (ioctl(sock, WT_REQ_PHYSTATS, ifr) < 0) {
    perror("SIOCGATHPHYSTATS");
    free(buf);
    return WT_ERR;
  }
  if (radio->param_114) {
    phystats_short(st, buf);
    free(buf);
    return WT_OK;
  }
  wt_phystats_add_entries(st, buf);
  free(buf);
  buf = calloc(1, WT_ATHSTATS_LEN);
  if (!buf) return WT_ERR;
  /* This request takes a descriptor of length and pointer rather than the buffer itself. Only the
     data pointer in ifr is replaced; the name the caller put there serves both requests. */
  struct wt_athstats_req req = {WT_ATHSTATS_LEN, buf};
  ifr->ifr_data = (char *)&req;
  if (ioctl(sock, WT_REQ_ATHSTATS, ifr) < 0) {
    perror("SIOCGATHSTATS");
    free(buf);
    return WT_ERR;
  }
  athstats(st, buf);
  free(buf);
  return WT_OK;
}

/* Takes the radio's own figures first and returns early if they fail, before anything from the
   VAPs is added. A radio without VAPs is still a success. */
int radiolevel_gather_stats(int sock, struct radiolevel_stats *radio) {
  struct ifreq ifr;
  assert(radio);
  struct radio_stats *st = &radio->st;
  if (wt_req_name(&ifr, sizeof ifr, radio->name, __func__, __LINE__) < 0) return WT_ERR;
  radio->param_114 = (uint8_t)get_radio_priv_int_param(sock, radio->name, WT_PARAM_PPDU_RATE);
  if (radio_own(sock, radio, &ifr) < 0) return WT_ERR;
  st->throughput_flag = 0;
  st->per_period_flag = 0;
  st->total_per = (uint8_t)get_radio_priv_int_param(sock, radio->name, WT_PARAM_TOTAL_PER);
  if (!radio->vaps) return WT_OK;

  uint32_t util_sum = 0;
  uint16_t util_count = 0, sta_count = 0;
  uint64_t tx_sum = 0, rx_sum = 0;
  for (struct vaplevel_stats *v = radio->vaps; v; v = v->next) {
    const struct vap_stats1 *vs = &v->st;
    const struct vap_stats2 *vs2 = &v->st2;
    /* vs and vs2 point into this VAP's record, so the call must come before the sums that read
       through them. */
    vaplevel_gather_stats(sock, v);
    st->tx_data_packets += vs->tx_data_packets;
    st->tx_data_bytes += vs->tx_data_bytes;
    st->rx_data_packets += vs->rx_data_packets;
    st->rx_data_bytes += vs->rx_data_bytes;
    st->tx_ucast_data_packets += vs->tx_ucast_data_packets;
    st->tx_mbcast_data_packets += vs->tx_mbcast_data_packets;
    for (int ac = 0; ac < WT_NUM_AC; ac++) {
      st->tx_data_packets_ac[ac] += vs->tx_data_packets_ac[ac];
      st->rx_data_packets_ac[ac] += vs->rx_data_packets_ac[ac];
    }
    st->rx_mic_errors += vs->rx_mic_errors;
    st->rx_decrypt_errors += vs->rx_decrypt_errors;
    st->rx_errors += vs->rx_errors;
    st->tx_dropped += vs->tx_dropped;
    st->tx_failures += vs->tx_failures;
    st->conn_refuse_radio += vs2->conn_refuse_radio;
    st->conn_refuse_vap += vs2->conn_refuse_vap;
    st->auth_attempts += vs2->auth_attempts;
    st->auth_success += vs2->auth_success;
    st->mlme_auth_attempts += vs2->mlme_auth_attempts;
    st->mlme_auth_success += vs2->mlme_auth_success;
    st->chan_util_flag |= vs->chan_util_flag;
    /* Only VAPs that report utilisation enter the mean: values of 100 and 51 beside a VAP without
       the flag give 151 / 2 = 75. */
    if (vs->chan_util_flag) {
      util_sum += vs->chan_util;
      util_count++;
    }
    if (vs->sta_flag) {
      st->sta_flag = 1;
      sta_count++;
      tx_sum += vs->avg_tx_rate;
      rx_sum += vs->avg_rx_rate;
    }
  }
  /* Counts that wrapped to 0 leave the means alone. */
  if (st->chan_util_flag && util_count) st->chan_util = (uint16_t)(util_sum / util_count);
  /* This is a mean of VAP means, not weighted by stations: one VAP averaging 100 over three
     stations and another averaging 200 over one give 150. */
  if (st->sta_flag && sta_count) {
    st->avg_tx_rate = (uint32_t)(tx_sum / sta_count);
    st->avg_rx_rate = (uint32_t)(rx_sum / sta_count);
  }
  return WT_OK;
}

void aplevel_gather_stats(int sock, struct aplevel_stats *ap) {
  struct ap_stats *st = &ap->st;
  uint16_t resource_count = 0, rate_count = 0, per_count = 0;
  uint32_t util_sum = 0;
  uint16_t total_per_sum = 0, per_period_sum = 0;
  uint64_t tx_sum = 0, rx_sum = 0;
  int radios = 0;
  st->resource_flag = 1;
  st->per_period_flag = 1;
  for (struct radiolevel_stats *r = ap->radios; r; r = r->next) {
    const struct radio_stats *rs = &r->st;
    /* Fills the record that rs points at, so it has to run before the additions below. */
    radiolevel_gather_stats(sock, r);
    st->tx_data_packets += rs->tx_data_packets;
    st->tx_data_bytes += rs->tx_data_bytes;
    st->rx_data_packets += rs->rx_data_packets;
    st->rx_data_bytes += rs->rx_data_bytes;
    st->tx_ucast_data_packets += rs->tx_ucast_data_packets;
    st->tx_mbcast_data_packets += rs->tx_mbcast_data_packets;
    st->rx_phy_errors += rs->rx_phy_errors;
    st->rx_crc_errors += rs->rx_crc_errors;
    st->rx_mic_errors += rs->rx_mic_errors;
    st->rx_decrypt_errors += rs->rx_decrypt_errors;
    st->rx_errors += rs->rx_errors;
    st->tx_dropped += rs->tx_dropped;
    st->tx_failures += rs->tx_failures;
    /* The flag starts at 1 and a single radio without utilisation clears it for good, so the
       access point gets a figure only if every radio has one. Utilisation summed before that point
       is then discarded after the loop. */
    st->resource_flag &= rs->chan_util_flag;
    if (st->resource_flag) {
      util_sum += rs->chan_util;
      resource_count++;
    }
    if (rs->sta_flag) {
      st->rate_flag = 1;
      rate_count++;
      tx_sum += rs->avg_tx_rate;
      rx_sum += rs->avg_rx_rate;
    }
    if (rs->throughput_flag) {
      st->throughput_flag = 1;
      st->throughput += rs->throughput;
    }
    total_per_sum += rs->total_per;
    st->per_period_flag &= rs->per_period_flag;
    if (st->per_period_flag) {
      per_period_sum += rs->per_period;
      per_count++;
    }
    radios++;
  }
  /* Also keeps the division by the radio count below from dividing by zero. */
  if (!radios) return;
  if (st->resource_flag && resource_count)
    st->resource_util = (uint16_t)(util_sum / resource_count);
  if (st->rate_flag && rate_count) {
    st->avg_tx_rate = (uint32_t)(tx_sum / rate_count);
    st->avg_rx_rate = (uint32_t)(rx_sum / rate_count);
  }
  /* No flag guards this mean, so every radio counts, and the division truncates: 10 and 15 give
     12. */
  st->total_per = (uint8_t)(total_per_sum / radios);
  if (st->per_period_flag && per_count) st->per_period = (uint8_t)(per_period_sum / per_count);
}
