/*
 * cp_uspace.c - user-space stand-ins for the kernel services of the
 * captive-portal logic, with test controls (see cp_uspace.h).
 */
#include "cp_uspace.h"

#include <linux/ip.h>
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>

/* ---- locks ---- */

void cp_lock_init_u(cp_lock_t *l) {
  pthread_mutex_init(l, NULL);
}
/* ---- lock pause (test control) ---- */

static pthread_mutex_t gate_lock = PTHREAD_MUTEX_INITIALIZER;
static pthread_cond_t gate_cond = PTHREAD_COND_INITIALIZER;
static int gate_armed;  /* the next cp_lock pauses */
static int gate_paused; /* a thread is paused */
static int gate_open;   /* the paused thread may go on */

static void cp_gate_pass(void) {
  if (!__atomic_load_n(&gate_armed, __ATOMIC_ACQUIRE)) return;
  pthread_mutex_lock(&gate_lock);
  if (gate_armed) {
    gate_armed = 0;
    gate_paused = 1;
    pthread_cond_broadcast(&gate_cond);
    while (!gate_open) pthread_cond_wait(&gate_cond, &gate_lock);
    gate_open = 0;
    gate_paused = 0;
  }
  pthread_mutex_unlock(&gate_lock);
}

void cp_uspace_lock_pause_next(void) {
  pthread_mutex_lock(&gate_lock);
  gate_open = 0;
  __atomic_store_n(&gate_armed, 1, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&gate_lock);
}

void cp_uspace_lock_wait_paused(void) {
  pthread_mutex_lock(&gate_lock);
  while (!gate_paused) pthread_cond_wait(&gate_cond, &gate_lock);
  pthread_mutex_unlock(&gate_lock);
}

void cp_uspace_lock_resume(void) {
  pthread_mutex_lock(&gate_lock);
  gate_open = 1;
  pthread_cond_broadcast(&gate_cond);
  pthread_mutex_unlock(&gate_lock);
}

void cp_lock_u(cp_lock_t *l) {
  cp_gate_pass();
  pthread_mutex_lock(l);
}
void cp_unlock_u(cp_lock_t *l) {
  pthread_mutex_unlock(l);
}

void cp_seq_init(cp_seq_t *s) {
  s->seq = 0;
  pthread_mutex_init(&s->wlock, NULL);
}

unsigned int cp_seq_read_begin(const cp_seq_t *s) {
  for (;;) {
    unsigned int v = __atomic_load_n(&s->seq, __ATOMIC_ACQUIRE);
    if ((v & 1u) == 0) return v;
    sched_yield();
  }
}

/* The protected fields are loaded with acquire and stored with release
 * (CP_RD, CP_WR), which orders them against the count without fences. */
int cp_seq_read_retry(const cp_seq_t *s, unsigned int start) {
  return __atomic_load_n(&s->seq, __ATOMIC_RELAXED) != start;
}

void cp_seq_write_begin(cp_seq_t *s) {
  pthread_mutex_lock(&s->wlock);
  __atomic_store_n(&s->seq, s->seq + 1u, __ATOMIC_RELAXED);
}

void cp_seq_write_end(cp_seq_t *s) {
  __atomic_store_n(&s->seq, s->seq + 1u, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&s->wlock);
}

/* ---- read sections ---- */

static pthread_rwlock_t read_sections = PTHREAD_RWLOCK_INITIALIZER;

void rcu_read_lock(void) {
  pthread_rwlock_rdlock(&read_sections);
}
void rcu_read_unlock(void) {
  pthread_rwlock_unlock(&read_sections);
}
void synchronize_net(void) {
  pthread_rwlock_wrlock(&read_sections);
  pthread_rwlock_unlock(&read_sections);
}

/* ---- frames ---- */

/* malloc's alignment (at least 8) plus NET_IP_ALIGN. */
u8 *cp_uspace_frame_alloc(size_t n) {
  u8 *p = (u8 *)malloc(n + NET_IP_ALIGN);
  return p ? p + NET_IP_ALIGN : NULL;
}

void cp_uspace_frame_free(u8 *data) {
  if (data) free(data - NET_IP_ALIGN);
}

int cp_frame_make_writable(cp_frame *f, u32 len) {
  u32 lin = cp_frame_linear(f);
  u8 *head;

  if (f->shared) return -EBUSY;
  if (f->fail_writable || len > lin) return -ENOMEM;
  if (!f->cloned) return 0;
  head = cp_uspace_frame_alloc(lin);
  if (!head) return -ENOMEM;
  memcpy(head, f->data, lin);
  cp_uspace_frame_free(f->private_head);
  f->private_head = head;
  f->data = head;
  f->cloned = 0;
  return 0;
}

/* ---- failure injection ---- */

struct cp_fail {
  int skip;
  int count;
};
static pthread_mutex_t fail_lock = PTHREAD_MUTEX_INITIALIZER;
static struct cp_fail fail_alloc;
static struct cp_fail fail_copy;

/* 1 when this call is to fail. count is also read without the lock, so
 * that calls made while nothing is set to fail stay cheap. */
static int cp_fail_now(struct cp_fail *f) {
  int fail = 0, count;
  if (__atomic_load_n(&f->count, __ATOMIC_ACQUIRE) == 0) return 0;
  pthread_mutex_lock(&fail_lock);
  count = f->count;
  if (count != 0) {
    if (f->skip > 0) {
      f->skip--;
    } else {
      fail = 1;
      if (count > 0) __atomic_store_n(&f->count, count - 1, __ATOMIC_RELEASE);
    }
  }
  pthread_mutex_unlock(&fail_lock);
  return fail;
}

static void cp_cache_slow_update(void);

void cp_uspace_fail_alloc(int skip, int count) {
  pthread_mutex_lock(&fail_lock);
  fail_alloc.skip = skip;
  __atomic_store_n(&fail_alloc.count, count, __ATOMIC_RELEASE);
  cp_cache_slow_update();
  pthread_mutex_unlock(&fail_lock);
}

void cp_uspace_fail_copy(int skip, int count) {
  pthread_mutex_lock(&fail_lock);
  fail_copy.skip = skip;
  __atomic_store_n(&fail_copy.count, count, __ATOMIC_RELEASE);
  pthread_mutex_unlock(&fail_lock);
}

void cp_uspace_fail_reset(void) {
  cp_uspace_fail_alloc(0, 0);
  cp_uspace_fail_copy(0, 0);
}

/* ---- memory ---- */

static long alloc_live;

static void *cp_alloc_common(size_t n, int zero) {
  void *p;
  if (cp_fail_now(&fail_alloc)) return NULL;
  /* malloc and memset rather than calloc: glibc's calloc bypasses its
   * per-thread cache, which makes a station's entry cost several times
   * what the kernel's slab allocator charges for it. */
  p = malloc(n ? n : 1);
  if (!p) return NULL;
  if (zero) memset(p, 0, n);
  __atomic_add_fetch(&alloc_live, 1, __ATOMIC_RELAXED);
  return p;
}

void *cp_alloc(size_t n) {
  return cp_alloc_common(n, 0);
}
void *cp_state_zalloc(size_t n) {
  return cp_alloc_common(n, 1);
}

void cp_free(void *p) {
  if (!p) return;
  __atomic_sub_fetch(&alloc_live, 1, __ATOMIC_RELAXED);
  free(p);
}

void cp_state_free(void *p) {
  cp_free(p);
}

/* ---- object caches ---- */

/* A free object holds the next free one in its first bytes. */
struct cp_ufree {
  struct cp_ufree *next;
};

struct cp_ucache {
  const char *name;
  size_t size;
  int lock;               /* spin lock: 1 = held */
  struct cp_ufree *free;  /* most recently freed first */
  long out;               /* objects handed out and not yet freed */
  struct cp_ucache *next; /* in the list of caches */
};

/* Every cache, for cp_uspace_alloc_live (objects out are counted there). */
static pthread_mutex_t caches_lock = PTHREAD_MUTEX_INITIALIZER;
static struct cp_ucache *caches;
static int cache_bypass;
/* Failures armed or the list bypassed: objects take the slow path, which
 * checks both. It may stay set once the failures are used up. */
static int cache_slow;

static void cp_cache_slow_update(void) {
  __atomic_store_n(&cache_slow,
                   __atomic_load_n(&fail_alloc.count, __ATOMIC_ACQUIRE) != 0 ||
                       __atomic_load_n(&cache_bypass, __ATOMIC_RELAXED),
                   __ATOMIC_RELEASE);
}

/* Under AddressSanitizer an object on the free list is poisoned but for its
 * link, so that a use after free is still caught until the object is
 * handed out again (as the kernel's KASAN does for slab objects). */
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define CP_USPACE_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define CP_USPACE_ASAN 1
#endif
#ifdef CP_USPACE_ASAN
#include <sanitizer/asan_interface.h>
static void cp_obj_poison(struct cp_ucache *c, void *p) {
  ASAN_POISON_MEMORY_REGION((char *)p + sizeof(struct cp_ufree), c->size - sizeof(struct cp_ufree));
}
static void cp_obj_unpoison(struct cp_ucache *c, void *p) {
  ASAN_UNPOISON_MEMORY_REGION(p, c->size);
}
#else
static void cp_obj_poison(struct cp_ucache *c, void *p) {
  (void)c;
  (void)p;
}
static void cp_obj_unpoison(struct cp_ucache *c, void *p) {
  (void)c;
  (void)p;
}
#endif

/* Spins until the holder lets go (kept out of the callers' fast path). */
static noinline void cp_cache_spin(struct cp_ucache *c) {
  do {
    while (__atomic_load_n(&c->lock, __ATOMIC_RELAXED)) sched_yield();
  } while (__atomic_exchange_n(&c->lock, 1, __ATOMIC_ACQUIRE));
}

static inline void cp_cache_lock(struct cp_ucache *c) {
  if (__builtin_expect(__atomic_exchange_n(&c->lock, 1, __ATOMIC_ACQUIRE), 0)) cp_cache_spin(c);
}

static inline void cp_cache_unlock(struct cp_ucache *c) {
  __atomic_store_n(&c->lock, 0, __ATOMIC_RELEASE);
}

long cp_uspace_alloc_live(void) {
  long n = __atomic_load_n(&alloc_live, __ATOMIC_RELAXED);
  struct cp_ucache *c;
  pthread_mutex_lock(&caches_lock);
  for (c = caches; c; c = c->next) {
    cp_cache_lock(c);
    n += c->out;
    cp_cache_unlock(c);
  }
  pthread_mutex_unlock(&caches_lock);
  return n;
}

cp_cache_t *cp_cache_create(const char *name, size_t size) {
  struct cp_ucache *c;
  if (cp_fail_now(&fail_alloc)) return NULL;
  c = (struct cp_ucache *)calloc(1, sizeof(*c));
  if (!c) return NULL;
  c->name = name;
  c->size = size < sizeof(struct cp_ufree) ? sizeof(struct cp_ufree) : size;
  pthread_mutex_lock(&caches_lock);
  c->next = caches;
  caches = c;
  pthread_mutex_unlock(&caches_lock);
  return c;
}

void cp_cache_destroy(cp_cache_t *c) {
  struct cp_ucache **pp;
  if (!c) return;
  if (c->out != 0) {
    fprintf(stderr, "cache %s destroyed with %ld objects out\n", c->name, c->out);
    abort();
  }
  pthread_mutex_lock(&caches_lock);
  for (pp = &caches; *pp != c; pp = &(*pp)->next) {
  }
  *pp = c->next;
  pthread_mutex_unlock(&caches_lock);
  while (c->free) {
    struct cp_ufree *o = c->free;
    c->free = o->next;
    cp_obj_unpoison(c, o);
    free(o);
  }
  free(c);
}

/* An object when the free list is empty, failures are armed or the list is
 * bypassed. */
static noinline void *cp_cache_alloc_slow(struct cp_ucache *c) {
  struct cp_ufree *o = NULL;
  const int bypass = __atomic_load_n(&cache_bypass, __ATOMIC_RELAXED);
  if (cp_fail_now(&fail_alloc)) return NULL;
  cp_cache_lock(c);
  if (!bypass && c->free) {
    o = c->free;
    c->free = o->next;
    c->out++;
  }
  cp_cache_unlock(c);
  if (o) {
    cp_obj_unpoison(c, o);
    return o;
  }
  o = (struct cp_ufree *)malloc(c->size);
  if (!o) return NULL;
  /* The glibc figures are those of malloc alone. */
  if (!bypass) memset(o, CP_USPACE_JUNK, c->size);
  cp_cache_lock(c);
  c->out++;
  cp_cache_unlock(c);
  return o;
}

void *cp_cache_alloc_atomic(cp_cache_t *c) {
  struct cp_ufree *o;
  if (__builtin_expect(__atomic_load_n(&cache_slow, __ATOMIC_ACQUIRE), 0))
    return cp_cache_alloc_slow(c);
  cp_cache_lock(c);
  o = c->free;
  if (__builtin_expect(!o, 0)) {
    cp_cache_unlock(c);
    return cp_cache_alloc_slow(c);
  }
  c->free = o->next;
  c->out++;
  cp_cache_unlock(c);
  cp_obj_unpoison(c, o);
  return o;
}

static noinline void cp_cache_free_direct(struct cp_ucache *c, void *p) {
  free(p);
  cp_cache_lock(c);
  c->out--;
  cp_cache_unlock(c);
}

void cp_cache_free(cp_cache_t *c, void *p) {
  struct cp_ufree *o = (struct cp_ufree *)p;
  if (__builtin_expect(__atomic_load_n(&cache_bypass, __ATOMIC_RELAXED), 0)) {
    cp_cache_free_direct(c, p);
    return;
  }
  /* Poisoned before anyone else can take it off the list. */
  cp_obj_poison(c, o);
  cp_cache_lock(c);
  o->next = c->free;
  c->free = o;
  c->out--;
  cp_cache_unlock(c);
}

int cp_uspace_cache_live(void) {
  int n = 0;
  struct cp_ucache *c;
  pthread_mutex_lock(&caches_lock);
  for (c = caches; c; c = c->next) n++;
  pthread_mutex_unlock(&caches_lock);
  return n;
}

void cp_uspace_cache_bypass(int on) {
  __atomic_store_n(&cache_bypass, on, __ATOMIC_RELAXED);
  cp_cache_slow_update();
}

/* ---- clock ---- */

static int clock_fixed;
static u32 clock_value;

void cp_uspace_clock_set(u32 seconds) {
  __atomic_store_n(&clock_value, seconds, __ATOMIC_RELAXED);
  __atomic_store_n(&clock_fixed, 1, __ATOMIC_RELAXED);
}

void cp_uspace_clock_real(void) {
  __atomic_store_n(&clock_fixed, 0, __ATOMIC_RELAXED);
}

int64_t ktime_get_real_seconds(void) {
  struct timespec ts;
  if (__atomic_load_n(&clock_fixed, __ATOMIC_RELAXED))
    return __atomic_load_n(&clock_value, __ATOMIC_RELAXED);
  clock_gettime(CLOCK_REALTIME, &ts);
  return (int64_t)ts.tv_sec;
}

/* ---- user copies ---- */

unsigned long copy_from_user(void *dst, const void __user *src, unsigned long n) {
  if (!src || cp_fail_now(&fail_copy)) return n;
  memcpy(dst, src, n);
  return 0;
}

unsigned long copy_to_user(void __user *dst, const void *src, unsigned long n) {
  if (!dst || cp_fail_now(&fail_copy)) return n;
  memcpy(dst, src, n);
  return 0;
}

/* ---- log ---- */

#define CP_LOG_KEEP 64
#define CP_LOG_LINE 128
static pthread_mutex_t log_lock = PTHREAD_MUTEX_INITIALIZER;
static char log_lines[CP_LOG_KEEP][CP_LOG_LINE];
static int log_levels[CP_LOG_KEEP];
static int log_total; /* lines written since the last clear */
static int log_echo;

void cp_log_u(int level, const char *msg) {
  int slot;
  pthread_mutex_lock(&log_lock);
  slot = log_total % CP_LOG_KEEP;
  snprintf(log_lines[slot], CP_LOG_LINE, "%s", msg);
  log_levels[slot] = level;
  log_total++;
  if (log_echo) fprintf(stderr, "<%d>%s", level, msg);
  pthread_mutex_unlock(&log_lock);
}

/* Budget of the limited messages, restarted by cp_uspace_log_clear. */
static pthread_mutex_t rs_lock = PTHREAD_MUTEX_INITIALIZER;
static u32 rs_begin;
static int rs_printed;
static int rs_started;

void cp_log_limited_u(int level, const char *msg, int burst, u32 interval_s) {
  u32 now = (u32)ktime_get_real_seconds();
  int print;

  pthread_mutex_lock(&rs_lock);
  if (!rs_started || now - rs_begin >= interval_s) {
    rs_started = 1;
    rs_begin = now;
    rs_printed = 0;
  }
  print = rs_printed < burst;
  if (print) rs_printed++;
  pthread_mutex_unlock(&rs_lock);
  if (print) cp_log_u(level, msg);
}

int cp_uspace_log_count(void) {
  int n;
  pthread_mutex_lock(&log_lock);
  n = log_total < CP_LOG_KEEP ? log_total : CP_LOG_KEEP;
  pthread_mutex_unlock(&log_lock);
  return n;
}

int cp_uspace_log_get(int i, char *buf, size_t size) {
  int level = -1, kept, first;
  pthread_mutex_lock(&log_lock);
  kept = log_total < CP_LOG_KEEP ? log_total : CP_LOG_KEEP;
  first = log_total - kept;
  if (i >= 0 && i < kept) {
    int slot = (first + i) % CP_LOG_KEEP;
    level = log_levels[slot];
    if (size) snprintf(buf, size, "%s", log_lines[slot]);
  }
  pthread_mutex_unlock(&log_lock);
  return level;
}

int cp_uspace_log_contains(const char *text) {
  int i, n = cp_uspace_log_count();
  char line[CP_LOG_LINE];
  for (i = 0; i < n; i++) {
    if (cp_uspace_log_get(i, line, sizeof(line)) >= 0 && strcmp(line, text) == 0) return 1;
  }
  return 0;
}

void cp_uspace_log_clear(void) {
  pthread_mutex_lock(&log_lock);
  log_total = 0;
  pthread_mutex_unlock(&log_lock);
  pthread_mutex_lock(&rs_lock);
  rs_started = 0;
  pthread_mutex_unlock(&rs_lock);
}

void cp_uspace_log_echo(int on) {
  pthread_mutex_lock(&log_lock);
  log_echo = on;
  pthread_mutex_unlock(&log_lock);
}

/* ---- checksums (RFC 1071 one's complement sums over network bytes) ---- */

u16 cp_csum_fold_sum(const u8 *p, size_t n, u32 initial) {
  u64 sum = initial;
  size_t i;
  for (i = 0; i + 1 < n; i += 2) sum += (u32)((p[i] << 8) | p[i + 1]);
  if (n & 1u) sum += (u32)(p[n - 1] << 8);
  while (sum >> 16) sum = (sum & 0xffffu) + (sum >> 16);
  return (u16)sum;
}

/* Adds n bytes that start at an even (odd_start 0) or odd position of the
 * summed range, as 16-bit big-endian words of that range. */
static u64 cp_csum_add(u64 sum, const u8 *p, size_t n, int odd_start) {
  size_t i;
  if (odd_start && n > 0) {
    sum += p[0];
    p++;
    n--;
  }
  for (i = 0; i + 1 < n; i += 2) sum += (u32)((p[i] << 8) | p[i + 1]);
  if (n & 1u) sum += (u32)(p[n - 1] << 8);
  return sum;
}

static u32 cp_fold(u64 sum) {
  while (sum >> 16) sum = (sum & 0xffffu) + (sum >> 16);
  return (u32)sum;
}

/* Here a __wsum is the sum of big-endian words as a host-order value. */
__wsum cp_frame_checksum(cp_frame *f, u32 off, u32 len) {
  u32 lin = cp_frame_linear(f);
  u32 in_head = off < lin ? lin - off : 0;
  u64 sum;
  if (in_head > len) in_head = len;
  sum = cp_csum_add(0, f->data + off, in_head, 0);
  if (len > in_head && f->frags)
    sum = cp_csum_add(sum, f->frags + (off + in_head - lin), len - in_head, (int)(in_head & 1u));
  return (__wsum)cp_fold(sum);
}

static u32 cp_words32(__be32 v) {
  u32 h = ntohl(v);
  return (h >> 16) + (h & 0xffffu);
}

__sum16 csum_tcpudp_magic(__be32 saddr, __be32 daddr, u32 len, u8 proto, __wsum sum) {
  u64 s = (u64)sum + cp_words32(saddr) + cp_words32(daddr) + proto + (len & 0xffffu) + (len >> 16);
  return (__sum16)htons((u16)~cp_fold(s));
}

/* a + b in 32-bit one's complement, with the end-around carry. */
static u32 cp_add32(u32 a, u32 b) {
  u32 r = a + b;
  return r + (r < b);
}

/* ~(~HC + ~m + m') (RFC 1624, equation 3), as the kernel's helpers take it:
 * the old field widened to 32 bits with ones above (~csum_unfold), so the
 * sum folded is never zero and the result never 0xffff. */
void csum_replace4(__sum16 *sum, __be32 from, __be32 to) {
  u32 s = cp_add32(0xffff0000u | (~ntohs((u16)*sum) & 0xffffu), ~ntohl(from));
  s = cp_add32(s, ntohl(to));
  *sum = (__sum16)htons((u16)~cp_fold(s));
}

/* The same over 16-bit words: from a field of 0xffff, an old word of 0xffff
 * and a new one of 0 it leaves 0xffff. */
void csum_replace2(__sum16 *sum, __be16 from, __be16 to) {
  u32 hc = ntohs((u16)*sum);
  u64 s = (u64)(~hc & 0xffffu) + (u16)~ntohs(from) + ntohs(to);
  *sum = (__sum16)htons((u16)~cp_fold(s));
}

/* A fixed seed keeps test runs repeatable; the kernel uses a random one. */
void get_random_bytes(void *buf, size_t n) {
  const u8 seed[4] = {0x34, 0x12, 0xed, 0x5e};
  size_t i;
  for (i = 0; i < n; i++) ((u8 *)buf)[i] = seed[i % 4];
}

/* ---- device registration fake ---- */

static pthread_mutex_t dev_lock = PTHREAD_MUTEX_INITIALIZER;
static char dev_trace[256];
static int dev_fail_step;
static int dev_fail_err;
static int dev_live;

static int cp_dev_step(int step, const char *name) {
  int rc = 0;
  pthread_mutex_lock(&dev_lock);
  if (step == dev_fail_step) {
    rc = dev_fail_err;
    strncat(dev_trace, name, sizeof(dev_trace) - strlen(dev_trace) - 1);
    strncat(dev_trace, "! ", sizeof(dev_trace) - strlen(dev_trace) - 1);
  } else {
    strncat(dev_trace, name, sizeof(dev_trace) - strlen(dev_trace) - 1);
    strncat(dev_trace, "+ ", sizeof(dev_trace) - strlen(dev_trace) - 1);
    dev_live++;
  }
  pthread_mutex_unlock(&dev_lock);
  return rc;
}

static void cp_dev_undo(const char *name) {
  pthread_mutex_lock(&dev_lock);
  strncat(dev_trace, name, sizeof(dev_trace) - strlen(dev_trace) - 1);
  strncat(dev_trace, "- ", sizeof(dev_trace) - strlen(dev_trace) - 1);
  dev_live--;
  pthread_mutex_unlock(&dev_lock);
}

int cp_dev_region_alloc(void) {
  return cp_dev_step(1, "region");
}
void cp_dev_region_free(void) {
  cp_dev_undo("region");
}
int cp_dev_cdev_add(void) {
  return cp_dev_step(2, "cdev");
}
void cp_dev_cdev_del(void) {
  cp_dev_undo("cdev");
}
int cp_dev_class_create(void) {
  return cp_dev_step(3, "class");
}
void cp_dev_class_destroy(void) {
  cp_dev_undo("class");
}
int cp_dev_device_create(void) {
  return cp_dev_step(4, "device");
}
void cp_dev_device_destroy(void) {
  cp_dev_undo("device");
}

void cp_uspace_dev_fail(int fail_step, int err) {
  pthread_mutex_lock(&dev_lock);
  dev_fail_step = fail_step;
  dev_fail_err = err;
  pthread_mutex_unlock(&dev_lock);
}

const char *cp_uspace_dev_trace(void) {
  return dev_trace;
}

void cp_uspace_dev_reset(void) {
  pthread_mutex_lock(&dev_lock);
  dev_trace[0] = '\0';
  dev_fail_step = 0;
  dev_fail_err = 0;
  dev_live = 0;
  pthread_mutex_unlock(&dev_lock);
}

int cp_uspace_dev_live(void) {
  int n;
  pthread_mutex_lock(&dev_lock);
  n = dev_live;
  pthread_mutex_unlock(&dev_lock);
  return n;
}
