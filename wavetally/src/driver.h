/*
 * The Wi-Fi driver's requests as this program makes them: request numbers,
 * parameter ids, reply sizes and the request records. The records have the
 * device layout on the access point (32-bit pointers) and the natural one of
 * the build machine; the asserts below pin both.
 */
#ifndef WAVETALLY_DRIVER_H
#define WAVETALLY_DRIVER_H

#include <net/if.h>
#include <stddef.h>
#include <stdint.h>

#include <linux/sockios.h>
#include <linux/wireless.h>

#include "wavetally.h"

/* Request numbers. */
#define WT_REQ_GETPARAM (SIOCIWFIRSTPRIV + 1)        /* 0x8BE1 */
#define WT_REQ_SIGNAL_HISTORY (SIOCIWFIRSTPRIV + 24) /* 0x8BF8 */
#define WT_REQ_ATHSTATS (SIOCDEVPRIVATE + 0)         /* 0x89F0 */
#define WT_REQ_80211STATS (SIOCDEVPRIVATE + 2)       /* 0x89F2 */
#define WT_REQ_STA_STATS (SIOCDEVPRIVATE + 5)        /* 0x89F5 */
#define WT_REQ_STA_LIST (SIOCDEVPRIVATE + 6)         /* 0x89F6 */
#define WT_REQ_PHYSTATS (SIOCDEVPRIVATE + 11)        /* 0x89FB */

/* Radio parameters are sent with this bit set. */
#define WT_RADIO_PARAM_FLAG 0x1000
#define WT_PARAM_PPDU_RATE 114    /* radio: short PHY statistics, PPDU rates */
#define WT_PARAM_TOTAL_PER 89     /* radio: total packet error rate */
#define WT_PARAM_CHAN_UTIL_ON 260 /* VAP: channel utilisation enabled */
#define WT_PARAM_CHAN_UTIL 261    /* VAP: channel utilisation 0..255 */

/* Reply sizes, bytes. */
#define WT_VAP_STATS_LEN 1412
#define WT_STA_STATS_LEN 544
#define WT_SIGHIST_CMD_LEN 1036
#define WT_PHYSTATS_SHORT_LEN 264
#define WT_PHYSTATS_LONG_LEN 4512
#define WT_PHYSTATS_ENTRY_LEN 376
#define WT_PHYSTATS_ENTRIES 12
#define WT_ATHSTATS_LEN 5447

/* Signal-history command record. */
#define WT_SIGHIST_CMD_ID 75
#define WT_SIGHIST_ACK 6 /* acknowledgement RSSI history */
#define WT_SIGHIST_BCN 5 /* beacon RSSI history */

/**
 * struct wt_sighist_cmd - the signal-history command record
 * @cmd: command id, WT_SIGHIST_CMD_ID
 * @len: length of the station buffer (WT_STA_STATS_LEN)
 * @subcmd: WT_SIGHIST_ACK or WT_SIGHIST_BCN
 * @stabuf: the station buffer the history goes into (bytes 512 to 531)
 */
struct __attribute__((packed)) wt_sighist_cmd {
  uint8_t cmd;
  uint8_t pad1[7];
  uint32_t len;
  uint32_t subcmd;
  void *stabuf;
  uint8_t rest[WT_SIGHIST_CMD_LEN - 16 - sizeof(void *)];
};

/**
 * struct wt_athstats_req - what the radio-statistics request points at
 * @len: buffer length, WT_ATHSTATS_LEN
 * @buf: the buffer
 */
struct wt_athstats_req {
  uint32_t len;
  void *buf;
};

_Static_assert(sizeof(struct iwreq) == 32, "wireless request record");
_Static_assert(offsetof(struct iwreq, u.data.pointer) == 16, "data pointer after the name");
_Static_assert(offsetof(struct iwreq, u.data.length) == 16 + sizeof(void *), "data length");
_Static_assert(offsetof(struct iwreq, u.mode) == 16, "parameter id at the union");
_Static_assert(offsetof(struct ifreq, ifr_data) == 16, "interface request data pointer");
_Static_assert(offsetof(struct ifreq, ifr_hwaddr.sa_data) == 18, "hardware address at 18");
_Static_assert(sizeof(struct wt_sighist_cmd) == WT_SIGHIST_CMD_LEN, "signal-history record");
_Static_assert(offsetof(struct wt_sighist_cmd, len) == 8, "station buffer length at 8");
_Static_assert(offsetof(struct wt_sighist_cmd, subcmd) == 12, "sub-command at 12");
_Static_assert(offsetof(struct wt_sighist_cmd, stabuf) == 16, "station buffer pointer at 16");
_Static_assert(offsetof(struct wt_athstats_req, buf) == sizeof(void *), "buffer after length");
#if defined(__arm__)
_Static_assert(sizeof(struct ifreq) == 32, "interface request on the device");
_Static_assert(sizeof(struct wt_athstats_req) == 8, "radio-statistics descriptor on the device");
_Static_assert(offsetof(struct iwreq, u.data.length) == 20, "data length on the device");
#elif defined(__x86_64__) || defined(__aarch64__)
_Static_assert(sizeof(struct ifreq) == 40, "interface request on a 64-bit machine");
_Static_assert(sizeof(struct wt_athstats_req) == 16, "radio-statistics descriptor, 64-bit");
#endif

/*
 * Zeroes the @size bytes of @req and copies @name into its first 16; prints the "Error creating
 * ifname" message of @func and returns -1 when the name has 16 or more characters.
 */
int wt_req_name(void *req, size_t size, const char *name, const char *func, int line);

#endif /* WAVETALLY_DRIVER_H */
