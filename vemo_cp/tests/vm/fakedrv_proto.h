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

/* Shape of the socket buffer handed to the hook (bits, may be combined). */
#define FAKEDRV_SHAPE_CLONE 1  /* a clone (skb_clone) of a buffer the driver keeps */
#define FAKEDRV_SHAPE_PAGED 2  /* only `linear` bytes in the head, the rest in a page */
#define FAKEDRV_SHAPE_SHARED 4 /* the driver holds a reference of its own (skb_get) */

/* What became of the kept buffer of a clone. */
#define FAKEDRV_KEPT_NA 0      /* no clone */
#define FAKEDRV_KEPT_SAME 1    /* byte for byte as handed over */
#define FAKEDRV_KEPT_CHANGED 2 /* the hook wrote into the shared bytes */

struct fakedrv_req {
  __u8 dir;
  __u8 radio;
  __u8 vap_in_radio;
  __u8 summed; /* FAKEDRV_SUMMED_* the frame is handed over with */
  __u8 shape;  /* FAKEDRV_SHAPE_* */
  __u8 reserved;
  __u16 linear; /* FAKEDRV_SHAPE_PAGED: bytes in the head */
};

struct fakedrv_res {
  __s32 verdict; /* the hook's result: 0 pass, 1 drop */
  __u8 ip_csum;  /* FAKEDRV_CSUM_* of the IPv4 header */
  __u8 l4_csum;  /* FAKEDRV_CSUM_* of the TCP or UDP checksum */
  __u16 len;     /* frame bytes that follow */
  __u8 summed;   /* FAKEDRV_SUMMED_* after the hook */
  __u8 kept;     /* FAKEDRV_KEPT_* */
  __u16 paged;   /* bytes outside the head after the hook */
};

/*
 * Flood (/sys/kernel/debug/vemo_cp_fakedrv/flood): a write of fakedrv_flood
 * runs `frames` ARP frames from as many new station addresses through the
 * receive hook of one VAP, each while the kernel's allocations of that hook
 * fail (a return probe on the allocator). A read returns fakedrv_flood_res.
 */
struct fakedrv_flood {
  __u32 frames;
  __u8 radio;
  __u8 vap_in_radio;
  __u8 reserved[2];
};

struct fakedrv_flood_res {
  __u32 frames;
  __u32 dropped;      /* verdict 1 */
  __u32 failed_alloc; /* allocations made to fail */
  __u32 usec;         /* time the flood took */
  __u32 probe;        /* 1 when the allocation probe is in place */
};

/*
 * Storm (/sys/kernel/debug/vemo_cp_fakedrv/storm): a write of fakedrv_storm
 * starts a timer that, in softirq context like a driver's receive path, runs
 * frames of many stations through both hooks on all 24 VAPs for `msec`
 * milliseconds and until it has run `min_frames` of them (but never longer
 * than FAKEDRV_STORM_MAX_MS, however slow the machine), while user space
 * changes settings and tables. Each result is
 * checked: a frame passes unchanged, or is dropped where that is allowed, or
 * is a correct rewrite towards one of the two portals (or back from one), with
 * valid checksums. A read returns fakedrv_storm_res.
 */
struct fakedrv_storm {
  __u32 portal_ip[2]; /* host order; the portal alternates between the two */
  __u8 portal_mac[2][6];
  __u16 portal_port[2]; /* the ports that port 80 and port 443 go to */
  __u32 msec;
  __u32 min_frames;
};

/* The longest a storm runs while it has not reached min_frames, in ms. */
#define FAKEDRV_STORM_MAX_MS 20000

struct fakedrv_storm_res {
  __u32 running;
  __u32 frames;  /* hook calls made */
  __u32 bad;     /* results that broke a rule above */
  __u32 passed;  /* verdict 0 */
  __u32 dropped; /* verdict 1 */
  __u32 rewritten;
  __u32 no_mem; /* frames not sent for want of a buffer */
};

/* Storm frames: station k (0-255) of VAP v has MAC 02:33:00:00:v:k and
 * address 10.33.v.k; it talks to 203.0.113.k from port 50000 + k. */
#define FAKEDRV_STORM_MAC0 0x02
#define FAKEDRV_STORM_MAC1 0x33

#endif
