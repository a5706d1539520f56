/* SPDX-License-Identifier: GPL-2.0 */
/*
 * cp_os.h - the frames, locks, memory and logging the captive-portal logic
 * uses.
 *
 * The tables, requests and hooks (cp_table.c, cp_ioctl.c, cp_hooks.c,
 * cp_module.c) reach frames, locks, memory and the log through the names
 * below only. In the kernel they map onto the kernel's own facilities; in
 * user space (unit tests, fuzzing, benchmarks) onto the small layer in
 * ../tests/uspace/cp_uspace.h, which also stands in for the few kernel
 * calls that the logic makes by their own names (see cp_core.h).
 *
 *   cp_frame                  the frame buffer (struct sk_buff in the kernel)
 *   cp_frame_data/_linear     frame data start, bytes readable in place
 *   cp_frame_len              all bytes of the frame, linear or paged
 *   cp_frame_make_writable    make the first bytes private and writable
 *                             (copying a cloned head); fails for a buffer
 *                             that others hold too; can move the data, so
 *                             pointers into it are taken again
 *   cp_frame_checksum         sum of bytes of the frame, linear and paged
 *   cp_frame_csum_changed     tell the frame its data no longer matches a
 *                             checksum computed by the hardware
 *   cp_frame_csum_partial     the TCP/UDP checksum field holds only the
 *                             pseudo-header sum, the rest being left to
 *                             the hardware (CHECKSUM_PARTIAL)
 *   cp_lock_t, cp_lock...     spin lock taken with bottom halves disabled
 *   cp_seq_t, cp_seq...       sequence lock: writers exclude each other and
 *                             bottom halves, readers never wait for a lock
 *                             and retry when a write overlapped their read
 *   cp_cache_t, cp_cache...   a cache of objects of one size (a slab cache
 *                             in the kernel): objects are taken without
 *                             zeroing and without sleeping, so the caller
 *                             sets every field; the object freed last is
 *                             as a rule the next one handed out
 *   cp_alloc / cp_free        memory for request buffers, may sleep
 *   cp_state_zalloc/_free     the module's state (large, zero-filled)
 *   CP_LOG_ERR / CP_LOG_INFO  kernel log at level error / info
 *   CP_LOG_ERR_FRAME          level error, at most a few lines a second:
 *                             for messages that frames can trigger
 */
#ifndef CP_OS_H
#define CP_OS_H

#ifdef __KERNEL__

#include <linux/errno.h>
#include <linux/kernel.h>
#include <linux/lockdep.h>
#include <linux/ratelimit.h>
#include <linux/seqlock.h>
#include <linux/skbuff.h>
#include <linux/slab.h>
#include <linux/spinlock.h>
#include <linux/types.h>
#include <linux/vmalloc.h>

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

static inline __wsum cp_frame_checksum(cp_frame *f, u32 off, u32 len)
{
	return skb_checksum(f, (int)off, (int)len, 0);
}

static inline void cp_frame_csum_changed(cp_frame *f)
{
	/*
	 * Both checksums are now complete in the data: a sum the hardware took
	 * over the old data no longer holds (the stack sums the frame itself
	 * instead), and none is left to the hardware. A device's verdict that
	 * the checksums were right still holds, since they were carried over
	 * the change (or summed again).
	 */
	if (f->ip_summed == CHECKSUM_COMPLETE ||
	    f->ip_summed == CHECKSUM_PARTIAL)
		f->ip_summed = CHECKSUM_NONE;
}

static inline bool cp_frame_csum_partial(const cp_frame *f)
{
	return f->ip_summed == CHECKSUM_PARTIAL;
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

#define cp_alloc(n) kmalloc((n), GFP_KERNEL)
#define cp_free(p) kfree(p)
#define cp_state_zalloc(n) vzalloc(n)
#define cp_state_free(p) vfree(p)

typedef struct kmem_cache cp_cache_t;
/* NULL without memory. */
#define cp_cache_create(name, size) \
	kmem_cache_create((name), (size), 0, 0, NULL)
/*
 * The caller has freed every object, none of them through an RCU callback
 * (which would need rcu_barrier() first).
 */
#define cp_cache_destroy(c) kmem_cache_destroy(c)
/* A failure is reported by the caller's own (rate-limited) message. */
#define cp_cache_alloc_atomic(c) \
	kmem_cache_alloc((c), GFP_ATOMIC | __GFP_NOWARN)
#define cp_cache_free(c, p) kmem_cache_free((c), (p))

#define CP_LOG_ERR(msg) pr_err(msg)
#define CP_LOG_INFO(msg) pr_info(msg)
/* One budget for every message that frames can cause (cp_main.c). */
extern struct ratelimit_state cp_frame_log_rs;
#define CP_LOG_ERR_FRAME(msg)                      \
	do {                                       \
		if (__ratelimit(&cp_frame_log_rs)) \
			pr_err(msg);               \
	} while (0)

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
