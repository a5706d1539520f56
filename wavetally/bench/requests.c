/*
 * The driver requests of one access-point run with -R, made bare: every
 * request wavetally makes for each radio, VAP and station of the tree, in
 * its order, without decoding or printing the replies.
 */
#include <net/if.h>
#include <string.h>
#include <sys/ioctl.h>

#include "driver.h"
#include "requests.h"

/* Sends the requests and looks at neither results nor replies. wt_bench_requests_pass walks
   radios, then their VAPs, then stations, and station adds the per-station ones. param carries its
   id inside the request structure, while with_data and station pass pointers to buffers. Those
   buffers are static scratch space shared by successive requests, so passes must not run at the
   same time. */
static void param(int sock, const char *name, uint32_t id) {
  struct iwreq wrq;
  memset(&wrq, 0, sizeof wrq);
  wt_strlcpy(wrq.ifr_name, name, IFNAMSIZ);
  memcpy(&wrq.u, &id, sizeof id);
  ioctl(sock, WT_REQ_GETPARAM, &wrq);
}

static void with_data(int sock, unsigned long req, const char *name, void *data) {
  struct ifreq ifr;
  memset(&ifr, 0, sizeof ifr);
  wt_strlcpy(ifr.ifr_name, name, IFNAMSIZ);
  ifr.ifr_data = data;
  ioctl(sock, req, &ifr);
}

static void station(int sock, const struct nodelevel_stats *s) {
  static uint8_t stabuf[WT_STA_STATS_LEN];
  static struct wt_sighist_cmd cmd;
  struct iwreq wrq;
  memset(&wrq, 0, sizeof wrq);
  wt_strlcpy(wrq.ifr_name, s->vap->name, IFNAMSIZ);
  /* The first six bytes name the station; the rest of the buffer still holds what the previous
     request left there. */
  memcpy(stabuf, s->macaddr, 6);
  wrq.u.data.pointer = stabuf;
  wrq.u.data.length = WT_STA_STATS_LEN;
  ioctl(sock, WT_REQ_STA_STATS, &wrq);
  /* Asked once per station although it addresses the radio, because the gathering being measured
     does the same. */
  param(sock, s->vap->radio->name, WT_PARAM_PPDU_RATE | WT_RADIO_PARAM_FLAG);
  /* Both ends are included. The interface name in wrq stays, so each turn resets only the data
     pointer and length. */
  for (uint32_t sub = WT_SIGHIST_BCN; sub <= WT_SIGHIST_ACK; sub++) {
    cmd.cmd = WT_SIGHIST_CMD_ID;
    cmd.len = WT_STA_STATS_LEN;
    cmd.subcmd = sub;
    cmd.stabuf = stabuf;
    wrq.u.data.pointer = &cmd;
    wrq.u.data.length = WT_SIGHIST_CMD_LEN;
    ioctl(sock, WT_REQ_SIGNAL_HISTORY, &wrq);
  }
}

void wt_bench_requests_pass(int sock, const struct aplevel_stats *ap) {
  static uint8_t buf[WT_ATHSTATS_LEN + WT_PHYSTATS_LONG_LEN];
  for (const struct radiolevel_stats *r = ap->radios; r; r = r->next) {
    param(sock, r->name, WT_PARAM_PPDU_RATE | WT_RADIO_PARAM_FLAG);
    with_data(sock, WT_REQ_PHYSTATS, r->name, buf);
    /* A non-zero param_114 drops this request for the radio. */
    if (!r->param_114) {
      struct wt_athstats_req req = {WT_ATHSTATS_LEN, buf};
      with_data(sock, WT_REQ_ATHSTATS, r->name, &req);
    }
    param(sock, r->name, WT_PARAM_TOTAL_PER | WT_RADIO_PARAM_FLAG);
    for (const struct vaplevel_stats *v = r->vaps; v; v = v->next) {
      with_data(sock, WT_REQ_80211STATS, v->name, buf);
      param(sock, v->name, WT_PARAM_CHAN_UTIL_ON);
      param(sock, v->name, WT_PARAM_CHAN_UTIL);
      for (const struct nodelevel_stats *s = v->stations; s; s = s->next) station(sock, s);
    }
  }
}
