/*
 * cp_uspace.h - user-space stand-ins for the services that the captive-portal
 * logic takes from the kernel: the cp_os.h layer (frames, locks, memory,
 * logging) and, under the kernel's own names, the few kernel calls the
 * logic makes directly (user copies, RCU, byte-order and checksum helpers,
 * the clock, random numbers, ordered pointer stores). Used by the unit
 * tests, the fuzz target and the benchmark; never shipped in the module.
 *
 * Besides the services themselves the layer offers test controls: a fixed
 * wall clock, failing allocations and user copies on demand, object caches
 * that can be bypassed for malloc, a record of the log lines, and a fake
 * device registration whose steps can fail.
 * Everything here is safe to call from several threads.
 */
#ifndef CP_USPACE_H
#define CP_USPACE_H

#include <arpa/inet.h> /* before the uapi headers, which defer to it */
#include <errno.h>
#include <pthread.h>
#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <linux/types.h>

#include "vemo_cp.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef uint8_t u8;
typedef uint16_t u16;
typedef uint32_t u32;
typedef int32_t s32;
typedef uint64_t u64;

struct iphdr;

/* ---- the kernel's own calls ---- */

#define __user
#ifndef __always_inline
#define __always_inline inline __attribute__((__always_inline__))
#endif
#define noinline __attribute__((__noinline__))
#define EXPORT_SYMBOL(sym) extern int cp_exported_##sym

#define READ_ONCE(x) __atomic_load_n(&(x), __ATOMIC_ACQUIRE)
#define WRITE_ONCE(x, v) __atomic_store_n(&(x), (v), __ATOMIC_RELEASE)
#define smp_store_release(p, v) __atomic_store_n((p), (v), __ATOMIC_RELEASE)
#define smp_load_acquire(p) __atomic_load_n((p), __ATOMIC_ACQUIRE)

/* Flags and fragment offset of the IPv4 header (the kernel's net/ip.h). */
#define IP_MF 0x2000
#define IP_OFFSET 0x1FFF

/* Read sections over cp_data and the wait for them (a reader-writer lock:
 * the wait takes it for writing once). */
void rcu_read_lock(void);
void rcu_read_unlock(void);
void synchronize_net(void);

/* Wall clock (see the test controls). */
int64_t ktime_get_real_seconds(void);
void get_random_bytes(void *buf, size_t n);

/* Copies from and to the caller: the bytes not copied, 0 when all were. */
unsigned long copy_from_user(void *dst, const void __user *src, unsigned long n);
unsigned long copy_to_user(void __user *dst, const void *src, unsigned long n);

/* Checksums as the kernel's net/checksum.h and net/ip.h give them: __wsum
 * is a 32-bit partial sum of network-order 16-bit words held in memory
 * order, __sum16 a checksum as stored in a header. */
__sum16 csum_tcpudp_magic(__be32 saddr, __be32 daddr, u32 len, u8 proto, __wsum sum);
void csum_replace4(__sum16 *sum, __be32 from, __be32 to);
void csum_replace2(__sum16 *sum, __be16 from, __be16 to);

/* ---- the cp_os.h layer ---- */

/* What the checksums of a frame are known to be (the kernel's skb->ip_summed):
 * nothing, verified by the device, summed by the device into a value of the
 * frame (COMPLETE), or left to the hardware with only the pseudo-header sum
 * in the field (PARTIAL). */
#define CHECKSUM_NONE 0
#define CHECKSUM_UNNECESSARY 1
#define CHECKSUM_COMPLETE 2
#define CHECKSUM_PARTIAL 3

/* Frame buffer: len bytes of frame, of which the first len - data_len are
 * in data (readable and writable in place) and the other data_len at frags
 * (paged data; NULL when their contents do not matter).
 *
 * cloned marks a head shared with another holder: cp_frame_make_writable
 * then gives the frame a private copy of it (in private_head, which the
 * frame's owner frees) and leaves the shared bytes alone, as the kernel does
 * with a cloned socket buffer. shared marks a buffer that another holder
 * still references: it is never made writable (the kernel's skb_shared()).
 * fail_writable makes it fail instead (no memory). */
typedef struct cp_uframe {
  u8 *data;
  u32 len;
  u32 data_len;
  int csum_changed; /* set by cp_frame_csum_changed */
  int ip_summed;    /* CHECKSUM_* below, as the kernel keeps it */
  const u8 *frags;
  int cloned;
  int shared;
  int fail_writable;
  u8 *private_head; /* from cp_uspace_frame_alloc */
} cp_frame;

/* Frame buffers with n bytes of data whose IPv4 header, after the 14-byte
 * Ethernet header, lies on a 4-byte boundary, as drivers place it
 * (NET_IP_ALIGN). NULL without memory. */
#define NET_IP_ALIGN 2
u8 *cp_uspace_frame_alloc(size_t n);
void cp_uspace_frame_free(u8 *data);

static inline u8 *cp_frame_data(cp_frame *f) {
  return f->data;
}
static inline u32 cp_frame_linear(const cp_frame *f) {
  return f->len - f->data_len;
}
static inline u32 cp_frame_len(const cp_frame *f) {
  return f->len;
}
/* Records the call and turns COMPLETE and PARTIAL into NONE, as the kernel's
 * version does. */
static inline void cp_frame_csum_changed(cp_frame *f) {
  f->csum_changed = 1;
  if (f->ip_summed == CHECKSUM_COMPLETE || f->ip_summed == CHECKSUM_PARTIAL)
    f->ip_summed = CHECKSUM_NONE;
}
static inline bool cp_frame_csum_partial(const cp_frame *f) {
  return f->ip_summed == CHECKSUM_PARTIAL;
}
/* Sum of len bytes of the frame from off, linear and paged. */
__wsum cp_frame_checksum(cp_frame *f, u32 off, u32 len);
/* 0, -EBUSY (shared set), or -ENOMEM (fail_writable set, or len beyond
 * the linear data). */
int cp_frame_make_writable(cp_frame *f, u32 len);

/* Locks. A lock can be made to pause the thread that takes it (see the
 * test controls). */
typedef pthread_mutex_t cp_lock_t;
void cp_lock_init_u(cp_lock_t *l);
void cp_lock_u(cp_lock_t *l);
void cp_unlock_u(cp_lock_t *l);
#define cp_lock_init(l, idx) ((void)(idx), cp_lock_init_u(l))
#define cp_lock(l) cp_lock_u(l)
#define cp_unlock(l) cp_unlock_u(l)

/* Sequence lock: an even count means no write in progress. */
typedef struct cp_useq {
  unsigned int seq;
  pthread_mutex_t wlock;
} cp_seq_t;
void cp_seq_init(cp_seq_t *s);
unsigned int cp_seq_read_begin(const cp_seq_t *s);
int cp_seq_read_retry(const cp_seq_t *s, unsigned int start);
void cp_seq_write_begin(cp_seq_t *s);
void cp_seq_write_end(cp_seq_t *s);

/* Fields under a sequence lock are read and written whole (READ_ONCE,
 * WRITE_ONCE above: acquire loads and release stores keep them ordered
 * against the sequence count). */

/* Memory. */
void *cp_alloc(size_t n);
void cp_free(void *p);
void *cp_state_zalloc(size_t n);
void cp_state_free(void *p);

/* Cache of objects of one size, modelled on the fast path of the kernel's
 * slab allocator: a last-in first-out list of free objects (the one freed
 * last is the next handed out, as from a per-CPU free list), taken under a
 * spin lock of one atomic exchange and refilled from malloc when empty.
 * Objects are not zeroed; one new from malloc is filled with
 * CP_USPACE_JUNK, so that a field its user forgets to set shows. Failing
 * allocations (cp_uspace_fail_alloc) apply to creating a cache and to
 * taking an object. Destroying a cache that still has objects out aborts,
 * as the kernel complains about it. */
#define CP_USPACE_JUNK 0xa5
typedef struct cp_ucache cp_cache_t;
cp_cache_t *cp_cache_create(const char *name, size_t size);
void cp_cache_destroy(cp_cache_t *c);
void *cp_cache_alloc_atomic(cp_cache_t *c);
/* p is an object of c, never NULL (as in the kernel). */
void cp_cache_free(cp_cache_t *c, void *p);

void cp_log_u(int level, const char *msg);
#define CP_LOG_ERR(msg) cp_log_u(3, msg)
#define CP_LOG_INFO(msg) cp_log_u(6, msg)
/* At most burst lines in each interval of the (test) clock's seconds. */
void cp_log_limited_u(int level, const char *msg, int burst, u32 interval_s);
#define CP_LOG_ERR_FRAME(msg) cp_log_limited_u(3, msg, CP_FRAME_LOG_BURST, CP_FRAME_LOG_INTERVAL_S)

/* One's complement sum of n bytes folded to 16 bits (not inverted), the
 * building block of both checksums; exposed for tests and the benchmark. */
u16 cp_csum_fold_sum(const u8 *p, size_t n, u32 initial);

/* ---- test controls ---- */

/* Wall clock: a fixed value, or the real clock after cp_uspace_clock_real. */
void cp_uspace_clock_set(u32 seconds);
void cp_uspace_clock_real(void);

/* Allocation failure: the next `skip` allocations succeed, then `count`
 * fail (count < 0: all fail until reset). cp_uspace_fail_reset undoes it. */
void cp_uspace_fail_alloc(int skip, int count);
/* The same for user copies (both directions). A source or destination of
 * 0 always fails, as a fault would. */
void cp_uspace_fail_copy(int skip, int count);
void cp_uspace_fail_reset(void);
/* Number of blocks allocated and not yet freed (cache objects included,
 * while they are out). */
long cp_uspace_alloc_live(void);
/* Caches created and not yet destroyed. */
int cp_uspace_cache_live(void);
/* With on set, cache objects come from malloc and go back to free, one by
 * one, instead of through the free list (the benchmark's glibc figures). */
void cp_uspace_cache_bypass(int on);

/* Log record: the last lines written (up to 64 are kept). */
int cp_uspace_log_count(void);
/* Line i (0 = oldest kept) into buf; returns its level or -1. */
int cp_uspace_log_get(int i, char *buf, size_t size);
int cp_uspace_log_contains(const char *text);
/* Also gives the limited messages (CP_LOG_ERR_FRAME) their full budget. */
void cp_uspace_log_clear(void);
/* Copy log lines to standard error as well (off by default). */
void cp_uspace_log_echo(int on);

/* Pause in a lock: the next cp_lock() call, from any thread, stops before
 * taking its lock until cp_uspace_lock_resume(); cp_uspace_lock_wait_paused
 * returns once a thread has stopped there. */
void cp_uspace_lock_pause_next(void);
void cp_uspace_lock_wait_paused(void);
void cp_uspace_lock_resume(void);

/* Device registration fake: step 1..4 (region, cdev, class, device) fails
 * with `err` when it is `fail_step`; 0 = none fails. The trace lists the
 * calls made, e.g. "region+ cdev+ class+ class- cdev- region-". */
void cp_uspace_dev_fail(int fail_step, int err);
const char *cp_uspace_dev_trace(void);
void cp_uspace_dev_reset(void);
/* Registration steps currently in place (0 after a clean unload). */
int cp_uspace_dev_live(void);

#ifdef __cplusplus
}
#endif

#endif /* CP_USPACE_H */
