/* SPDX-License-Identifier: GPL-2.0 */
/*
 * cp_core.h - state of the captive-portal module and its internal interface.
 *
 * All state hangs off cp_data: 24 VAP records followed by the portal
 * settings, allocated zero-filled at load and freed at unload. Station
 * entries come from a cache of their own, created and destroyed with it.
 *
 * Locking:
 *  - cp_vap.lock (spin lock, bottom halves off) guards the VAP's station
 *    list, its MAC index and every field of its stations. The hooks hold it
 *    for the whole call; the IP lookup takes all 24 in ascending order.
 *  - cp_vap.allow_seq and cp_portal.seq are sequence locks over the
 *    allowed-destination list and the portal settings. Only the control
 *    requests write them; the hooks read without taking any lock and retry
 *    when a write overlapped, so they never see half an entry or half a MAC
 *    address and never wait on a sleeping writer.
 *  - cp_data itself is read by the hooks inside rcu_read_lock(); unloading clears it and waits for those readers to finish
 *    before freeing what it pointed to.
 */
#ifndef CP_CORE_H
#define CP_CORE_H

#include "cp_os.h"

#ifdef __KERNEL__
#include <linux/export.h>
#include <linux/netdevice.h>
#include <linux/random.h>
#include <linux/rcupdate.h>
#include <linux/timekeeping.h>
#include <linux/uaccess.h>
#include <net/checksum.h>
#include <net/ip.h>
#include <asm/barrier.h>
#endif
/* Frame headers; the same uapi definitions in the kernel and user space. */
#include <linux/if_ether.h>
#include <linux/in.h>
#include <linux/ip.h>
#include <linux/tcp.h>
#include <linux/udp.h>

#ifdef __cplusplus
extern "C" {
#endif

#define CP_PORT_DNS 53
#define CP_PORT_DHCP_SERVER 67
#define CP_PORT_DHCP_CLIENT 68
#define CP_PORT_HTTP 80
#define CP_PORT_HTTPS 443

#define CP_VAP_PER_RADIO 8 /* VAP record = radio * 8 + vap_in_radio */

/*
 * Messages that frames can cause are logged at most this many times in
 * each interval (seconds).
 */
#define CP_FRAME_LOG_BURST 5
#define CP_FRAME_LOG_INTERVAL_S 1

/*
 * Size of the per-VAP MAC index. More buckets than stations (200), so a
 * lookup touches about one entry whatever the table holds.
 */
#define CP_HASH_BITS 8
#define CP_HASH_SIZE (1u << CP_HASH_BITS)

/* Circular doubly linked list link. */
struct cp_link {
	struct cp_link *next;
	struct cp_link *prev;
};

struct cp_redirect_slot {
	u32 orig_ip; /* destination the station asked for, host order */
	u16 sport; /* the station's TCP source port, host order */
	u8 used; /* non-zero = in use */
	u8 was_443; /* 1 when the station's destination port was 443 */
};

struct cp_allow {
	u32 addr; /* host order; 0 = entry not in use */
	u32 mask; /* host order */
	u32 port; /* TCP port in the low 16 bits; 0 = any port */
};

struct cp_sta {
	u8 mac[ETH_ALEN];
	u32 ip; /* learnt from its traffic, host order */
	struct cp_redirect_slot slots[CP_SLOT_NUM];
	u32 next_slot; /* slots handed out; next one is next_slot % 16 */
	u32 auth; /* 1 = authorised */
	u32 activity; /* seconds of its last web or allowed traffic */
	u32 last_seen; /* seconds of its last lookup hit */
	struct cp_link link; /* in cp_vap.sta_list, newest first */
	struct cp_sta *hnext; /* next in its MAC index bucket */
	struct cp_sta **hpprev; /* what points to it: the bucket or an hnext */
	struct cp_link age; /* in one of cp_vap.age_fresh/age_seen */
	u64 serial; /* order of addition in its VAP: smaller = older */
	u8 age_auth; /* the class it is filed under: 1 = authorised */
	u8 age_seen; /* found since it was added (in age_seen) */
};

struct cp_vap {
	struct cp_link sta_list; /* newest first */
	cp_lock_t lock;
	u16 sta_count; /* at most CP_STA_MAX */
	struct cp_allow allow[CP_ALLOW_NUM];
	cp_seq_t allow_seq;
	/*
	 * MAC index beside the ordered list: the list keeps the order that
	 * eviction and the IP lookup need, the index makes the per-frame MAC
	 * lookup independent of the number of stations.
	 */
	struct cp_sta *hash[CP_HASH_SIZE];
	u32 hash_seed; /* keys the index so that stations cannot choose a bucket */
	/*
	 * Eviction order, per class ([0] not authorised, [1] authorised), so
	 * that the station to evict is the first of a list: age_fresh holds
	 * the stations never found since they were added, oldest first;
	 * age_seen the others, by last_seen and then by age, least recent
	 * first.
	 */
	struct cp_link age_fresh[2];
	struct cp_link age_seen[2];
	u64 next_serial;
};

struct cp_portal {
	u8 portal_mac[ETH_ALEN];
	u32 portal_ip; /* host order */
	u16 portal_port_80; /* where redirected port-80 traffic goes */
	u16 portal_port_443; /* where redirected port-443 traffic goes */
	cp_seq_t seq;
};

struct cp_state {
	struct cp_vap vap[CP_VAP_NUM];
	struct cp_portal portal;
};

/*
 * The module state; NULL until loading has allocated it and again from the
 * start of unloading. Read it with cp_state_get(); the hooks do so inside
 * rcu_read_lock(), and unloading waits for every such reader
 * (synchronize_net) before it frees the state.
 */
extern struct cp_state *cp_data;
static inline struct cp_state *cp_state_get(void)
{
	/* Pairs with the release that publishes it (vemo_cp_state_create). */
	return smp_load_acquire(&cp_data);
}

/* Wall-clock seconds, low 32 bits: the unit of activity and last_seen. */
static inline u32 cp_now(void)
{
	return (u32)ktime_get_real_seconds();
}

/* ---- station table (caller holds vap->lock) ---- */
struct cp_sta *vemo_cp_sta_find_mac(struct cp_vap *vap, const u8 *mac);
struct cp_sta *vemo_cp_sta_find_ip(struct cp_vap *vap, u32 ip);
struct cp_sta *vemo_cp_sta_add(struct cp_vap *vap, const u8 *mac);
/*
 * The same for the packet hooks: its message is rate-limited, and a full
 * table of authorised stations gives none (no one is evicted).
 */
struct cp_sta *vemo_cp_sta_add_for_frame(struct cp_vap *vap, const u8 *mac);
/*
 * vemo_cp_sta_find_mac, and on a miss the matching add, with the address
 * hashed once.
 */
struct cp_sta *vemo_cp_sta_get(struct cp_vap *vap, const u8 *mac);
struct cp_sta *vemo_cp_sta_get_for_frame(struct cp_vap *vap, const u8 *mac);
void vemo_cp_sta_del_all(struct cp_vap *vap);
/* Sets the station's auth field (1 = authorised, anything else = not). */
void vemo_cp_sta_set_auth(struct cp_vap *vap, struct cp_sta *sta, u32 auth);

/* ---- state (cp_table.c) ---- */
/* Allocates and initialises cp_data; 0 or -ENOMEM. */
int vemo_cp_state_create(void);
/*
 * Withdraws cp_data, waits for hooks still using it, then frees every
 * station and the state (no control request may be running).
 */
void vemo_cp_state_destroy(void);

/* ---- control requests (cp_ioctl.c) ---- */
/* The device's ioctl: 0, or a negative error code. */
long vemo_cp_ioctl_request(unsigned int cmd, void __user *arg);

/* ---- load and unload (cp_module.c) ---- */
int vemo_cp_ioctl_init(void);
void vemo_cp_ioctl_deinit(void);
int vemo_cp_load(void);
void vemo_cp_unload(void);

/* ---- packet hooks (cp_hooks.c) ---- */
int vemo_cp_rx_process(cp_frame *frame, int radio, int vap_in_radio);
int vemo_cp_tx_process(cp_frame *frame, int radio, int vap_in_radio);

#ifdef __cplusplus
}
#endif

#endif /* CP_CORE_H */
