// Requests to the Wi-Fi driver: the Wireless Extensions scan trigger and the
// private scan-results request, each on a socket of its own.
#include <iwlib.h>

#include <errno.h>
#include <stddef.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include "debug.h"
#include "driver.h"

const struct rfscan_ops rfscan_default_ops = {api_set_scan, api_get_scan_result, api_get_scan_inf};

namespace {

// Reply buffer of one fetch, zero before each request. Only the bytes the
// previous request may have written are cleared: the reply it reported, or
// the whole buffer after a request that failed. A fetch of a few neighbours
// thus touches a few pages, not 64 KiB.
uint8_t g_reply[SCAN_REPLY_MAX];
size_t g_reply_dirty = 0;

int rfscan_ioctl(struct iwreq *iwr) {
  DPRINT(DBG_TRACE, rfscan_ioctl, "Entering cmd:%d\n", RFSCAN_IOCTL_CMD);
  int ret = -1;
  int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s >= 0) {
    ret = ioctl(s, RFSCAN_IOCTL_CMD, iwr);
    close(s);
  }
  DPRINT(DBG_TRACE, rfscan_ioctl, "End cmd:%d ret:%d\n", RFSCAN_IOCTL_CMD, ret);
  return ret;
}

// Sends the scan-results request for `ifname` into buf; *got is the number
// of reply bytes. 0 on success, -1 on failure.
int do80211priv(const char *ifname, void *buf, size_t len, size_t *got) {
  DPRINT(DBG_TRACE, do80211priv, "Entering op:%d\n", RFSCAN_IOCTL_CMD);
  struct iwreq iwr;
  memset(&iwr, 0, sizeof iwr);
  snprintf(iwr.ifr_name, sizeof iwr.ifr_name, "%s", ifname);  // 15 characters and a NUL
  iwr.u.data.pointer = buf;
  iwr.u.data.length = static_cast<__u16>(len);
  if (rfscan_ioctl(&iwr) < 0) {
    DPRINT(DBG_ERR, do80211priv, "failed to send ioctl op:%d\n", RFSCAN_IOCTL_CMD);
    return -1;
  }
  // The length field cannot exceed the buffer (65535), but a driver that
  // answers more than it was given room for is not trusted beyond it.
  *got = iwr.u.data.length < len ? iwr.u.data.length : len;
  return 0;
}

}  // namespace

int list_scan(int radio, struct rfscan_inf *records) {
  DPRINT(DBG_TRACE, list_scan, "Entering\n");
  char ifname[16];
  snprintf(ifname, sizeof ifname, "ath%d", radio);
  memset(g_reply, 0, g_reply_dirty);
  size_t got = 0;
  if (do80211priv(ifname, g_reply, sizeof g_reply, &got) != 0) {
    g_reply_dirty = sizeof g_reply;
    DPRINT(DBG_ERR, list_scan, "unable to get scan results.\n");
    return -1;
  }
  g_reply_dirty = got;
  return walk_scan_reply(g_reply, got, radio, records);
}

int api_get_scan_result(int radio, struct rfscan_inf *records) {
  DPRINT(DBG_TRACE, api_get_scan_result, "Entering...\n");
  int n = list_scan(radio, records);
  if (n < 0) {
    DPRINT(DBG_ERR, api_get_scan_result, "Can NOT get scan result\n");
    return 0;
  }
  DPRINT(DBG_TRACE, api_get_scan_result, "End\n");
  return n;
}

int ap_scanning(int skfd, const char *ifname) {
  struct iw_range range;
  memset(&range, 0, sizeof range);
  if (iw_get_range_info(skfd, ifname, &range) < 0 || range.we_version_compiled < 14) {
    DPRINT(DBG_ERR, ap_scanning, "%-8.16s  Interface doesn't support scanning.\n\n", ifname);
    return -1;
  }
  // A scan with the driver's default settings: no data, length 0, flags 0.
  struct iwreq wrq;
  memset(&wrq, 0, sizeof wrq);
  if (iw_set_ext(skfd, ifname, SIOCSIWSCAN, &wrq) < 0) {
    // EPERM: the driver refuses to start another scan now; it still holds
    // results to fetch.
    if (errno == EPERM) return 0;
    DPRINT(DBG_ERR, ap_scanning, "%-8.16s  Interface doesn't support scanning : %s\n\n", ifname,
           strerror(errno));
    return -1;
  }
  return 0;
}

int api_set_scan(int radio) {
  int skfd = iw_sockets_open();
  if (skfd < 0) {
    perror("socket");
    return 0;
  }
  char ifname[8];  // "ath%d", at most 7 characters
  snprintf(ifname, sizeof ifname, "ath%d", radio);
  // A refused request still counts as triggered: the results the driver
  // holds are fetched anyway.
  if (ap_scanning(skfd, ifname) != 0) DPRINT(DBG_ERR, api_set_scan, "Can not scan ap.\n");
  iw_sockets_close(skfd);
  return 1;
}
