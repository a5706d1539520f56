/* Test preload for chronoset: the process under test never changes the
 * host's clock or frequency.
 *
 *  - clock_settime, settimeofday, adjtimex, ntp_adjtime and clock_adjtime
 *    are answered here and recorded, one line per call, in the file named by
 *    CS_HOOK_LOG; the kernel frequency is a value kept here (initial value
 *    CS_HOOK_FREQ), written to the file CS_HOOK_STATE whenever it is set.
 *  - CS_HOOK_FAIL=adjtimex or =clock_settime makes those calls fail (EPERM).
 *  - openlog/syslog are recorded instead of reaching the system log;
 *    closelog is recorded with the process's realtime clock (unix seconds).
 *  - CS_HOOK_NO_READS=1 leaves read-only adjtimex calls out of the record
 *    (a flood of datagrams makes one read per datagram).
 *  - CS_HOOK_SPEED=N (N > 1) gives the process virtual realtime and
 *    monotonic clocks: waits in select() and sleep() pass N times faster,
 *    the rest of the time runs at its real pace, so network round trips keep
 *    their real length (the first CS_HOOK_PHASE1_US of each wait, default
 *    20000, pass at the real pace too, so that a prompt reply is timed in
 *    real time); CS_HOOK_START=unix seconds starts the virtual realtime clock
 *    at that time; a clock_settime steps the virtual realtime clock only.
 *  - CS_HOOK_UNIFORM=1 with CS_HOOK_SPEED=N: both clocks run N times faster
 *    all the time, busy or waiting (as under libfaketime), for runs whose
 *    waits are cut short by datagrams all the time. */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/select.h>
#include <sys/time.h>
#include <sys/timex.h>
#include <syslog.h>
#include <time.h>
#include <unistd.h>

#ifdef __USE_TIME_BITS64
#define SYM(plain, t64) t64
#else
#define SYM(plain, t64) plain
#endif

typedef int (*clock_gettime_fn)(clockid_t, struct timespec *);
typedef int (*select_fn)(int, fd_set *, fd_set *, fd_set *, struct timeval *);

static int inited;
static int log_fd = -1;
static long fake_freq;
static const char *state_path;
static const char *fail_what = "";
static double speed;          /* > 1: virtual clock */
static int64_t extra_ns;      /* virtual - real, realtime clock */
static int64_t mono_extra_ns; /* virtual - real, monotonic clock */
static int uniform;
static int no_reads;
static int64_t rt0_ns, mono0_ns;     /* real clocks at start (uniform mode) */
static int64_t phase1_ns = 20000000; /* CS_HOOK_PHASE1_US */
static clock_gettime_fn next_clock_gettime;
static select_fn next_select;

static int64_t ts_ns(const struct timespec *ts) {
  return (int64_t)ts->tv_sec * 1000000000 + ts->tv_nsec;
}

static int64_t real_clock_ns(clockid_t clk) {
  struct timespec ts;
  next_clock_gettime(clk, &ts);
  return ts_ns(&ts);
}

static int64_t real_ns(void) {
  return real_clock_ns(CLOCK_REALTIME);
}

/* Uniform mode: a real reading of a clock seen N times faster since start. */
static int64_t scaled(int64_t real, int64_t base) {
  return base + (int64_t)((double)(real - base) * speed);
}

/* The realtime clock as this process sees it, before any step it made. */
static int64_t unstepped_ns(void) {
  return uniform ? scaled(real_ns(), rt0_ns) : real_ns();
}

static void init(void) {
  if (inited) return;
  inited = 1;
  next_clock_gettime =
      (clock_gettime_fn)dlsym(RTLD_NEXT, SYM("clock_gettime", "__clock_gettime64"));
  next_select = (select_fn)dlsym(RTLD_NEXT, SYM("select", "__select64"));
  const char *p = getenv("CS_HOOK_LOG");
  if (p && *p) log_fd = open(p, O_WRONLY | O_CREAT | O_APPEND, 0644);
  p = getenv("CS_HOOK_FREQ");
  if (p) fake_freq = strtol(p, NULL, 10);
  state_path = getenv("CS_HOOK_STATE");
  p = getenv("CS_HOOK_FAIL");
  if (p) fail_what = p;
  p = getenv("CS_HOOK_SPEED");
  if (p) speed = strtod(p, NULL);
  p = getenv("CS_HOOK_NO_READS");
  no_reads = p && *p == '1';
  p = getenv("CS_HOOK_UNIFORM");
  uniform = speed > 1.0 && p && *p == '1';
  rt0_ns = real_ns();
  mono0_ns = real_clock_ns(CLOCK_MONOTONIC);
  p = getenv("CS_HOOK_START");
  if (speed > 1.0 && p && *p)
    extra_ns = (int64_t)strtoll(p, NULL, 10) * 1000000000 - unstepped_ns();
  p = getenv("CS_HOOK_PHASE1_US");
  if (p && *p) phase1_ns = (int64_t)strtoll(p, NULL, 10) * 1000;
}

__attribute__((constructor)) static void hook_ctor(void) {
  init();
}

static void record(const char *fmt, ...) {
  char buf[600];
  int n = snprintf(buf, sizeof buf, "%d ", (int)getpid());
  va_list ap;
  va_start(ap, fmt);
  int m = vsnprintf(buf + n, sizeof buf - (size_t)n - 1, fmt, ap);
  va_end(ap);
  if (m < 0) return;
  n += m;
  if (n > (int)sizeof buf - 2) n = (int)sizeof buf - 2;
  buf[n++] = '\n';
  if (log_fd >= 0) (void)!write(log_fd, buf, (size_t)n);
}

static void save_state(void) {
  if (!state_path || !*state_path) return;
  char tmp[512];
  snprintf(tmp, sizeof tmp, "%s.tmp", state_path);
  int fd = open(tmp, O_WRONLY | O_CREAT | O_TRUNC, 0644);
  if (fd < 0) return;
  char buf[32];
  int n = snprintf(buf, sizeof buf, "%ld\n", fake_freq);
  (void)!write(fd, buf, (size_t)n);
  close(fd);
  rename(tmp, state_path);
}

static int failing(const char *name) {
  return strstr(fail_what, name) != NULL;
}

/* ---- the clock ---- */

int clock_gettime(clockid_t clk, struct timespec *ts) {
  init();
  int rc = next_clock_gettime(clk, ts);
  if (rc != 0 || !(speed > 1.0) || (clk != CLOCK_REALTIME && clk != CLOCK_MONOTONIC)) return rc;
  int64_t v = ts_ns(ts);
  if (clk == CLOCK_REALTIME)
    v = (uniform ? scaled(v, rt0_ns) : v) + extra_ns;
  else
    v = uniform ? scaled(v, mono0_ns) : v + mono_extra_ns;
  ts->tv_sec = (time_t)(v / 1000000000);
  ts->tv_nsec = (long)(v % 1000000000);
  return rc;
}

int gettimeofday(struct timeval *tv, void *tz) {
  (void)tz;
  struct timespec ts;
  clock_gettime(CLOCK_REALTIME, &ts);
  tv->tv_sec = ts.tv_sec;
  tv->tv_usec = (suseconds_t)(ts.tv_nsec / 1000);
  return 0;
}

int clock_settime(clockid_t clk, const struct timespec *ts) {
  init();
  record("clock_settime %d %lld.%09ld", (int)clk, (long long)ts->tv_sec, (long)ts->tv_nsec);
  if (failing("clock_settime")) {
    errno = EPERM;
    return -1;
  }
  if (speed > 1.0 && clk == CLOCK_REALTIME) extra_ns = ts_ns(ts) - unstepped_ns();
  return 0;
}

int settimeofday(const struct timeval *tv, const struct timezone *tz) {
  init();
  (void)tz;
  if (tv) {
    struct timespec ts = {tv->tv_sec, tv->tv_usec * 1000};
    record("settimeofday %lld.%06ld", (long long)tv->tv_sec, (long)tv->tv_usec);
    if (speed > 1.0) extra_ns = ts_ns(&ts) - unstepped_ns();
  }
  return 0;
}

static int fake_adjtimex(const char *name, struct timex *tx) {
  init();
  if (tx->modes != 0 || !no_reads)
    record("%s modes=0x%x freq=%ld", name, (unsigned)tx->modes, (long)tx->freq);
  if (failing("adjtimex")) {
    errno = EPERM;
    return -1;
  }
  if (tx->modes & ADJ_FREQUENCY) {
    fake_freq = tx->freq;
    save_state();
  }
  memset(tx, 0, sizeof *tx);
  tx->freq = fake_freq;
  return TIME_OK;
}

int adjtimex(struct timex *tx) {
  return fake_adjtimex("adjtimex", tx);
}
#ifndef __USE_TIME_BITS64 /* there ntp_adjtime is the same symbol as adjtimex */
int ntp_adjtime(struct timex *tx) {
  return fake_adjtimex("ntp_adjtime", tx);
}
#endif
int clock_adjtime(clockid_t clk, struct timex *tx) {
  (void)clk;
  return fake_adjtimex("clock_adjtime", tx);
}

/* ---- waits ---- */

static void ns_to_tv(int64_t ns, struct timeval *tv) {
  if (ns < 0) ns = 0;
  tv->tv_sec = (time_t)(ns / 1000000000);
  tv->tv_usec = (suseconds_t)((ns % 1000000000) / 1000);
}

int select(int nfds, fd_set *r, fd_set *w, fd_set *e, struct timeval *tv) {
  init();
  if (!tv || !(speed > 1.0)) return next_select(nfds, r, w, e, tv);
  int64_t total = (int64_t)tv->tv_sec * 1000000000 + (int64_t)tv->tv_usec * 1000;
  if (uniform) {
    struct timeval t;
    ns_to_tv((int64_t)((double)total / speed), &t);
    int64_t a = real_clock_ns(CLOCK_MONOTONIC);
    int rc = next_select(nfds, r, w, e, &t);
    int64_t used = (int64_t)((double)(real_clock_ns(CLOCK_MONOTONIC) - a) * speed);
    ns_to_tv(rc == 0 ? 0 : total - used, tv);
    return rc;
  }
  fd_set sr, sw, se;
  if (r) sr = *r;
  if (w) sw = *w;
  if (e) se = *e;
  /* Phase 1 at the real pace: a reply to a request just sent arrives here
   * and its round trip is measured in real time. */
  int64_t first = total < phase1_ns ? total : phase1_ns;
  struct timeval t1;
  ns_to_tv(first, &t1);
  int64_t a = real_ns();
  int rc = next_select(nfds, r, w, e, &t1);
  int64_t used = real_ns() - a;
  if (rc != 0 || first == total) {
    ns_to_tv(rc == 0 ? 0 : total - used, tv);
    return rc;
  }
  if (r) *r = sr;
  if (w) *w = sw;
  if (e) *e = se;
  /* Phase 2: the rest passes `speed` times faster. */
  int64_t rest = total - used;
  if (rest < 0) rest = 0;
  struct timeval t2;
  ns_to_tv((int64_t)((double)rest / speed), &t2);
  a = real_ns();
  rc = next_select(nfds, r, w, e, &t2);
  int64_t real2 = real_ns() - a;
  int64_t virt2 = rc == 0 ? rest : (int64_t)((double)real2 * speed);
  if (virt2 > rest) virt2 = rest;
  extra_ns += virt2 - real2;
  mono_extra_ns += virt2 - real2;
  ns_to_tv(rc == 0 ? 0 : rest - virt2, tv);
  return rc;
}

unsigned int sleep(unsigned int s) {
  init();
  if (!(speed > 1.0)) {
    struct timespec ts = {(time_t)s, 0};
    while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
    }
    return 0;
  }
  int64_t want = (int64_t)s * 1000000000;
  int64_t real_want = (int64_t)((double)want / speed);
  struct timespec ts = {(time_t)(real_want / 1000000000), (long)(real_want % 1000000000)};
  int64_t a = real_ns();
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
  if (!uniform) {
    int64_t gained = want - (real_ns() - a);
    extra_ns += gained;
    mono_extra_ns += gained;
  }
  return 0;
}

/* ---- the system log ---- */

void openlog(const char *ident, int option, int facility) {
  init();
  record("openlog %s 0x%x %d", ident ? ident : "(null)", (unsigned)option, facility);
}

void closelog(void) {
  init();
  struct timespec now;
  clock_gettime(CLOCK_REALTIME, &now);
  record("closelog %lld.%09ld", (long long)now.tv_sec, (long)now.tv_nsec);
}

void vsyslog(int pri, const char *fmt, va_list ap) {
  init();
  char text[400];
  vsnprintf(text, sizeof text, fmt, ap);
  record("syslog %d %s", pri, text);
}

void syslog(int pri, const char *fmt, ...) {
  va_list ap;
  va_start(ap, fmt);
  vsyslog(pri, fmt, ap);
  va_end(ap);
}

void __syslog_chk(int pri, int flag, const char *fmt, ...) {
  (void)flag;
  va_list ap;
  va_start(ap, fmt);
  vsyslog(pri, fmt, ap);
  va_end(ap);
}
