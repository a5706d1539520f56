/*
 * libwlanstats.so stand-in: the five calls of the platform's per-peer
 * statistics library, answered by the simulated driver.
 *
 * The prepare calls write the command (1 transmit, 2 receive) and the peer's
 * MAC address at the start of the 7728-byte buffer. The send call turns the
 * 32-byte request area into a wireless request on the radio (name, data =
 * the buffer and its length) and sends it as SIOCDEVPRIVATE + 13 on a
 * datagram socket of its own. The handle calls print the eight counters of
 * the reply, one per line.
 */
#include <stdint.h>
#include <stdio.h>
#include <string.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <linux/sockios.h>
#include <linux/wireless.h>

#include "wlanstats.h"

#define PEER_REQ (SIOCDEVPRIVATE + 13)
#define PEER_BUF_LEN 7728
#define PEER_TX 1u
#define PEER_RX 2u
#define PEER_MAC_OFF 4
#define PEER_LEN_OFF 12
#define PEER_COUNTERS_OFF 16
#define PEER_COUNTERS 8

_Static_assert(sizeof(struct iwreq) == 32, "the request area holds one wireless request");

static const char *const kTxNames[PEER_COUNTERS] = {
    "Peer Tx MSDUs",        "Peer Tx MPDUs", "Peer Tx PPDUs",        "Peer Tx retries",
    "Peer Tx failed MPDUs", "Peer Tx bytes", "Peer Tx ACK failures", "Peer Tx airtime (us)"};
static const char *const kRxNames[PEER_COUNTERS] = {
    "Peer Rx MSDUs",      "Peer Rx MPDUs", "Peer Rx PPDUs",      "Peer Rx retries",
    "Peer Rx FCS errors", "Peer Rx bytes", "Peer Rx duplicates", "Peer Rx airtime (us)"};

static int prepare(void *buf, const uint8_t *mac, uint32_t cmd) {
  uint8_t *b = buf;
  memcpy(b, &cmd, sizeof cmd);
  memcpy(b + PEER_MAC_OFF, mac, 6);
  memset(b + PEER_LEN_OFF, 0, PEER_BUF_LEN - PEER_LEN_OFF);
  return 0;
}

int wlanstats_peer_tx_stats_prepare(void *buf, const uint8_t *mac) {
  return prepare(buf, mac, PEER_TX);
}

int wlanstats_peer_rx_stats_prepare(void *buf, const uint8_t *mac) {
  return prepare(buf, mac, PEER_RX);
}

int wlanstats_send_ioctl_command(const char *radio, void *req, void *buf) {
  struct iwreq *wrq = req;
  memset(wrq, 0, sizeof *wrq);
  strncpy(wrq->ifr_name, radio, sizeof wrq->ifr_name - 1);
  wrq->u.data.pointer = buf;
  wrq->u.data.length = PEER_BUF_LEN;
  int sock = socket(AF_INET, SOCK_DGRAM, 0);
  if (sock < 0) return -1;
  int r = ioctl(sock, PEER_REQ, wrq);
  close(sock);
  return r < 0 ? -1 : 0;
}

static int handle(const void *buf, uint32_t cmd, const char *const *names) {
  const uint8_t *b = buf;
  uint32_t got, len;
  memcpy(&got, b, sizeof got);
  memcpy(&len, b + PEER_LEN_OFF, sizeof len);
  if (got != cmd || len < PEER_COUNTERS * sizeof(uint64_t)) {
    printf("no peer statistics\n");
    return -1;
  }
  for (int i = 0; i < PEER_COUNTERS; i++) {
    uint64_t v;
    memcpy(&v, b + PEER_COUNTERS_OFF + 8 * i, sizeof v);
    printf("%-24s %llu\n", names[i], (unsigned long long)v);
  }
  return 0;
}

int wlanstats_peer_tx_stats_handle(void *buf) {
  return handle(buf, PEER_TX, kTxNames);
}

int wlanstats_peer_rx_stats_handle(void *buf) {
  return handle(buf, PEER_RX, kRxNames);
}
