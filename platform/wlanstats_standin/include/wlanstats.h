/*
 * The calls of the platform's closed per-peer statistics library
 * (libwlanstats) as this program uses them. The library is linked
 * dynamically; any library with these five calls can take its place.
 */
#ifndef APFW_WLANSTATS_H
#define APFW_WLANSTATS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/**
 * wlanstats_peer_tx_stats_prepare() - prepare a transmit-statistics request
 * @buf: the 7728-byte statistics buffer
 * @mac: the peer's MAC address (6 bytes)
 *
 * Return: ignored by this program.
 */
int wlanstats_peer_tx_stats_prepare(void *buf, const uint8_t *mac);

/* The same for the receive statistics; @buf is not cleared in between. */
int wlanstats_peer_rx_stats_prepare(void *buf, const uint8_t *mac);

/**
 * wlanstats_send_ioctl_command() - send the prepared request to a radio
 * @radio: the radio's interface name
 * @req: the 32-byte request area
 * @buf: the statistics buffer; holds the reply on success
 *
 * Return: negative on failure.
 */
int wlanstats_send_ioctl_command(const char *radio, void *req, void *buf);

/* Print the transmit (receive) statistics of the reply in @buf to
 * standard output. Return: ignored by this program. */
int wlanstats_peer_tx_stats_handle(void *buf);
int wlanstats_peer_rx_stats_handle(void *buf);

#ifdef __cplusplus
}
#endif

#endif /* APFW_WLANSTATS_H */
