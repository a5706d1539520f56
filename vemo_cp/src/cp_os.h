/* SPDX-License-Identifier: GPL-2.0 */
/*
 * cp_os.h - the operating-system services the captive-portal logic uses.
 *
 * The tables, requests and hooks (cp_table.c, cp_ioctl.c, cp_hooks.c,
 * cp_module.c) are written against the names below only. In the kernel
 * they map onto the kernel's own facilities; in user space (unit tests,
 * fuzzing, benchmarks) onto the small layer in ../tests/uspace/cp_uspace.h.
 *
 *   cp_frame                  the frame buffer (struct sk_buff in the kernel)
 *   cp_frame_data/_linear     frame data start, bytes readable in place
 *   cp_frame_len              all bytes of the frame, linear or paged
 *   cp_frame_make_writable    make the first bytes private and writable
 *                             (copying a cloned head); fails for a buffer
 *                             that others hold too; can move the data, so
 *                             pointers into it are taken again
 *   cp_frame_csum_changed     tell the frame its data no longer matches a
 *                             checksum computed by the hardware
 *   cp_frame_csum_verified    the device found the frame's checksums right
 *   cp_csum_update4/2         bring a checksum in the data up to date after
 *                             a 4- or 2-byte field changed (host order
 *                             values), without reading the rest
 *   cp_lock_t, cp_lock...     spin lock taken with bottom halves disabled
 *   cp_seq_t, cp_seq...       sequence lock: writers exclude each other and
 *                             bottom halves, readers never wait for a lock
 *                             and retry when a write overlapped their read
 *   CP_RD / CP_WR             single, untorn loads and stores of fields that
 *                             a sequence lock protects
 *   cp_zalloc_atomic          zero-filled memory, never sleeps
 *   cp_alloc / cp_free        memory for request buffers, may sleep
 *   cp_state_zalloc/_free     the module's state (large, zero-filled)
 *   cp_now                    wall-clock seconds, low 32 bits
 *   cp_copy_from/to_user      copies from/to the caller; non-zero = failed
 *   CP_LOG_ERR / CP_LOG_INFO  kernel log at level error / info
 *   CP_LOG_ERR_FRAME          level error, at most a few lines a second:
 *                             for messages that frames can trigger
 *   cp_read_lock/_unlock      section in which cp_data stays valid
 *   cp_synchronize            waits until every such section that began
 *                             before it has ended
 *   cp_ip_csum_set            IPv4 header checksum of a header in place
 *   cp_tcp_csum_set           TCP checksum with the IPv4 pseudo-header,
 *                             over the segment's linear and paged bytes
 *   cp_random_u32             seed of the station index
 *   cp_ptr_publish/_acquire   pointer store with release / load with acquire
 *   EXPORT_SYMBOL             the kernel's; a no-op in user space
 */
#ifndef CP_OS_H
#define CP_OS_H

#ifdef __KERNEL__

#include <linux/errno.h>
#include <linux/export.h>
#include <linux/kernel.h>
#include <linux/lockdep.h>
#include <linux/netdevice.h>
#include <linux/random.h>
#include <linux/ratelimit.h>
#include <linux/rcupdate.h>
#include <linux/seqlock.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/string.h>
#include <linux/timekeeping.h>
#include <linux/types.h>
#include <linux/uaccess.h>
#include <linux/vmalloc.h>
#include <linux/compiler.h>
#include <linux/in.h>
#include <net/checksum.h>
#include <asm/barrier.h>

#include "../vemo_cp.h"

typedef struct sk_buff cp_frame;

static inline u8 *cp_frame_data(cp_frame *f)
{
	return f->data;
}

static inline u32 cp_frame_linear(const cp_frame *f)
{
	return skb_headlen(f);
}

static inline u32 cp_frame_len(const cp_frame *f)
{
	return f->len;
}

/*
 * 0, or a negative error code when no private copy can be had. A buffer
 * that another holder still references (skb_get) is never written: neither
 * its bytes nor its head may change under that holder.
 */
static inline int cp_frame_make_writable(cp_frame *f, u32 len)
{
	if (skb_shared(f))
		return -EBUSY;
	return skb_ensure_writable(f, len);
}

static inline void cp_frame_csum_changed(cp_frame *f)
{
	/*
	 * Both checksums are now complete in the data: a sum the hardware took
	 * over the old data no longer holds, and none is left to the hardware.
	 */
	if (f->ip_summed == CHECKSUM_COMPLETE ||
	    f->ip_summed == CHECKSUM_PARTIAL)
		f->ip_summed = CHECKSUM_NONE;
}

static inline bool cp_frame_csum_verified(const cp_frame *f)
{
	return f->ip_summed == CHECKSUM_UNNECESSARY;
}

/* sum points at a checksum field in the frame's data (2-byte aligned). */
static inline void cp_csum_update4(u8 *sum, u32 from, u32 to)
{
	csum_replace4((__sum16 *)sum, htonl(from), htonl(to));
}

static inline void cp_csum_update2(u8 *sum, u16 from, u16 to)
{
	csum_replace2((__sum16 *)sum, htons(from), htons(to));
}

/*
 * Every VAP lock gets a lockdep class of its own: the IP lookup holds all
 * 24 at once, always in ascending order.
 */
extern struct lock_class_key cp_vap_lock_keys[CP_VAP_NUM];

typedef spinlock_t cp_lock_t;
#define cp_lock_init(l, idx)                                    \
	do {                                                    \
		spin_lock_init(l);                              \
		lockdep_set_class((l), &cp_vap_lock_keys[idx]); \
	} while (0)
#define cp_lock(l) spin_lock_bh(l)
#define cp_unlock(l) spin_unlock_bh(l)

typedef seqlock_t cp_seq_t;
#define cp_seq_init(s) seqlock_init(s)
#define cp_seq_read_begin(s) read_seqbegin(s)
#define cp_seq_read_retry(s, v) read_seqretry((s), (v))
/*
 * Bottom halves stay off while writing: a hook interrupting the writer on
 * its own CPU would otherwise spin forever waiting for the write to end.
 */
#define cp_seq_write_begin(s) write_seqlock_bh(s)
#define cp_seq_write_end(s) write_sequnlock_bh(s)

#define CP_RD(x) READ_ONCE(x)
#define CP_WR(x, v) WRITE_ONCE((x), (v))

/* A failure is reported by the caller's own (rate-limited) message. */
#define cp_zalloc_atomic(n) kzalloc((n), GFP_ATOMIC | __GFP_NOWARN)
#define cp_alloc(n) kmalloc((n), GFP_KERNEL)
#define cp_free(p) kfree(p)
#define cp_state_zalloc(n) vzalloc(n)
#define cp_state_free(p) vfree(p)

static inline u32 cp_now(void)
{
	return (u32)ktime_get_real_seconds();
}

static inline unsigned long cp_copy_from_user(void *dst, unsigned long src,
					      unsigned long n)
{
	return copy_from_user(dst, (const void __user *)src, n);
}

static inline unsigned long cp_copy_to_user(unsigned long dst, const void *src,
					    unsigned long n)
{
	return copy_to_user((void __user *)dst, src, n);
}

#define CP_LOG_ERR(msg) pr_err(msg)
#define CP_LOG_INFO(msg) pr_info(msg)
/* One budget for every message that frames can cause (cp_main.c). */
extern struct ratelimit_state cp_frame_log_rs;
#define CP_LOG_ERR_FRAME(msg)                      \
	do {                                       \
		if (__ratelimit(&cp_frame_log_rs)) \
			pr_err(msg);               \
	} while (0)

/*
 * The hooks run in the driver's packet paths; rcu_read_lock() also covers
 * kernels whose plain RCU does not wait for bottom-half sections.
 */
#define cp_read_lock() rcu_read_lock()
#define cp_read_unlock() rcu_read_unlock()
#define cp_synchronize() synchronize_net()

static inline void cp_ip_csum_set(u8 *iph, u32 ihl_words)
{
	__sum16 c;

	iph[10] = 0;
	iph[11] = 0;
	c = ip_fast_csum(iph, ihl_words);
	memcpy(iph + 10, &c, sizeof(c));
}

/*
 * tcph lies in the frame's linear data; the rest of the segment may be
 * paged.
 */
static inline void cp_tcp_csum_set(cp_frame *f, const u8 *iph, u8 *tcph,
				   u32 len)
{
	__be32 saddr, daddr;
	__wsum sum;
	__sum16 c;

	memcpy(&saddr, iph + 12, 4);
	memcpy(&daddr, iph + 16, 4);
	tcph[16] = 0;
	tcph[17] = 0;
	sum = skb_checksum(f, (int)(tcph - f->data), (int)len, 0);
	c = csum_tcpudp_magic(saddr, daddr, len, IPPROTO_TCP, sum);
	memcpy(tcph + 16, &c, sizeof(c));
}

static inline u32 cp_random_u32(void)
{
	u32 v;

	get_random_bytes(&v, sizeof(v));
	return v;
}

/*
 * The state pointer: a reader that sees it also sees the state that was
 * initialised before it was stored.
 */
#define cp_ptr_publish(p, v) smp_store_release(&(p), (v))
/* Pairs with the release in cp_ptr_publish. */
#define cp_ptr_acquire(p) smp_load_acquire(&(p))

#else /* !__KERNEL__ */

#include "cp_uspace.h"

#endif /* __KERNEL__ */

/*
 * Device registration steps of loading, each undone by its partner. The
 * kernel glue (cp_main.c) implements them with the kernel's character
 * device and class calls; user space with a recording fake. Each returns
 * 0 or a negative error code.
 */
#ifdef __cplusplus
extern "C" {
#endif
int cp_dev_region_alloc(void);
void cp_dev_region_free(void);
int cp_dev_cdev_add(void);
void cp_dev_cdev_del(void);
int cp_dev_class_create(void);
void cp_dev_class_destroy(void);
int cp_dev_device_create(void);
void cp_dev_device_destroy(void);
#ifdef __cplusplus
}
#endif

#endif /* CP_OS_H */
