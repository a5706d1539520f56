/*
 * libfaketime.so.1 for programs built against musl in the device image:
 * the accelerated clock the device test gives airprobed, as libfaketime
 * gives it to the programs built against the other C library ("+0 xRATE" in
 * FAKETIME, only for the program named in FAKETIME_ONLY_CMDS).
 *
 * From the moment the library is loaded, the realtime and monotonic clocks
 * run RATE times faster, and the waits the event loop and the daemon make
 * (epoll_wait, poll) are RATE times shorter, so that a timer set for N
 * seconds of the program's time fires after N / RATE seconds. In any other
 * program, or without a rate, the library passes everything through.
 */
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <poll.h>
#include <stdlib.h>
#include <string.h>
#include <sys/epoll.h>
#include <time.h>

static int (*real_clock_gettime)(clockid_t, struct timespec *);
static int (*real_epoll_wait)(int, struct epoll_event *, int, int);
static int (*real_poll)(struct pollfd *, nfds_t, int);
static long rate = 1;
static struct timespec base_real, base_mono;

#define NS_PER_S 1000000000LL

static long long ns_of(const struct timespec *ts) {
  return ts->tv_sec * NS_PER_S + ts->tv_nsec;
}

__attribute__((constructor)) static void faketime_standin_init(void) {
  /* The names resolve to the time64 entry points the headers choose. */
  real_clock_gettime = (int (*)(clockid_t, struct timespec *))dlsym(RTLD_NEXT, "__clock_gettime64");
  real_epoll_wait = (int (*)(int, struct epoll_event *, int, int))dlsym(RTLD_NEXT, "epoll_wait");
  real_poll = (int (*)(struct pollfd *, nfds_t, int))dlsym(RTLD_NEXT, "poll");
  const char *only = getenv("FAKETIME_ONLY_CMDS");
  const char *setting = getenv("FAKETIME");
  const char *x = setting ? strchr(setting, 'x') : NULL;
  if (!real_clock_gettime || !real_epoll_wait || !real_poll || !x) return;
  if (only && strcmp(only, program_invocation_short_name) != 0) return;
  long r = strtol(x + 1, NULL, 10);
  if (r < 2) return;
  real_clock_gettime(CLOCK_REALTIME, &base_real);
  real_clock_gettime(CLOCK_MONOTONIC, &base_mono);
  rate = r;
}

int clock_gettime(clockid_t clk, struct timespec *ts) {
  if (!real_clock_gettime) {
    errno = ENOSYS;
    return -1;
  }
  int rc = real_clock_gettime(clk, ts);
  if (rc != 0 || rate == 1) return rc;
  const struct timespec *base = NULL;
  if (clk == CLOCK_REALTIME || clk == CLOCK_REALTIME_COARSE)
    base = &base_real;
  else if (clk == CLOCK_MONOTONIC || clk == CLOCK_MONOTONIC_COARSE || clk == CLOCK_MONOTONIC_RAW ||
           clk == CLOCK_BOOTTIME)
    base = &base_mono;
  if (!base) return rc;
  long long t = ns_of(base) + (ns_of(ts) - ns_of(base)) * rate;
  ts->tv_sec = t / NS_PER_S;
  ts->tv_nsec = t % NS_PER_S;
  return 0;
}

/* A positive wait of the program's milliseconds in real milliseconds, never
 * shortened to zero (that would turn a wait into a busy poll). */
static int real_ms(int ms) {
  return ms <= 0 || rate == 1 ? ms : (int)((ms + rate - 1) / rate);
}

int epoll_wait(int fd, struct epoll_event *ev, int n, int ms) {
  return real_epoll_wait(fd, ev, n, real_ms(ms));
}

int poll(struct pollfd *fds, nfds_t n, int ms) {
  return real_poll(fds, n, real_ms(ms));
}
