/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Wire format of the fake Wi-Fi driver's debugfs file
 * (/sys/kernel/debug/vemo_cp_fakedrv/frame), shared by the test module and
 * the user-space test program.
 *
 * A write carries one fakedrv_req followed by the frame bytes (Ethernet
 * header first). The module copies the frame into a fresh socket buffer,
 * hands it to vemo_cp_rx_process or vemo_cp_tx_process and keeps the
 * outcome; the next read returns one fakedrv_res followed by the frame bytes
 * as the hook left them.
 */
#ifndef VEMO_CP_FAKEDRV_PROTO_H
#define VEMO_CP_FAKEDRV_PROTO_H

#include <linux/types.h>

#define FAKEDRV_DIR_RX 0 /* frame received from a station */
#define FAKEDRV_DIR_TX 1 /* frame about to be sent to a station */

#define FAKEDRV_MAX_FRAME 2048

/* Checksum findings of the module, computed with the kernel's helpers. */
#define FAKEDRV_CSUM_NA 0  /* not IPv4, or no TCP/UDP header */
#define FAKEDRV_CSUM_OK 1  /* checksum verifies */
#define FAKEDRV_CSUM_BAD 2 /* checksum does not verify */

/* Checksum state of the socket buffer (skb->ip_summed). */
#define FAKEDRV_SUMMED_NONE 0
#define FAKEDRV_SUMMED_UNNECESSARY 1
#define FAKEDRV_SUMMED_COMPLETE 2
#define FAKEDRV_SUMMED_PARTIAL 3

struct fakedrv_req {
  __u8 dir;
  __u8 radio;
  __u8 vap_in_radio;
  __u8 summed; /* FAKEDRV_SUMMED_* the frame is handed over with */
};

struct fakedrv_res {
  __s32 verdict; /* the hook's result: 0 pass, 1 drop */
  __u8 ip_csum;  /* FAKEDRV_CSUM_* of the IPv4 header */
  __u8 l4_csum;  /* FAKEDRV_CSUM_* of the TCP or UDP checksum */
  __u16 len;     /* frame bytes that follow */
  __u8 summed;   /* FAKEDRV_SUMMED_* after the hook */
  __u8 reserved[3];
};

#endif
