// The event loop beside the loops a daemon author would pick instead
// (libevent, libubox's uloop) and beside the least any poll-based loop can
// do (a bare poll loop, a bare binary heap), doing the same work:
//
//   ready_all   N readable descriptors, one pass dispatches all (per dispatch)
//   ready_one   N descriptors, one of them readable (per pass)
//   to_equal    N timeouts of one delay, armed in a callback, fired by the
//               next pass (per timeout: arming and firing)
//   to_random   the same with random delays below 200 us (the untimed wait
//               between the passes lets all of them expire)
//   to_fire     N timeouts of zero delay armed outside the loop, fired by
//               one pass (per timeout: firing alone)
//   to_rearm    one of N pending timeouts re-armed with a new random delay
//               (per re-arm, from inside a callback)
//
// Every round runs each loop once per case, in an order that rotates from
// round to round, on one CPU, so that the report takes the ratios of one
// round's runs (paired) and shows their spread over rounds.  A run is done
// in parts that alternate with the other loops' parts; its figure is the
// mean of its parts.  Output: one
// tab-separated line per run: case, N, loop, round, nanoseconds per item.
// Usage: evloop_bench [rounds] [case...]   (not a test)
#include <event2/event.h>
extern "C" {
#include <libubox/uloop.h>
}
#include <sched.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "svccore.h"

namespace {

constexpr int kRandomSpanUsec = 200;  // random delays: 0..199 us
constexpr int kExpireWaitUsec = 300;  // untimed wait: all have expired
constexpr int64_t kRunNs = 4000000;   // timed work per run, at least
constexpr int kParts = 4;             // a run is done in this many parts
constexpr int64_t kPartNs = kRunNs / kParts;
constexpr int kRearmsPerPass = 2000;     // re-arms done by one callback
constexpr unsigned kRearmMinMs = 1000;   // re-armed delays: 1..10 s, so
constexpr unsigned kRearmSpanMs = 9000;  // none fires during the run

int64_t nowNs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return (int64_t)ts.tv_sec * 1000000000 + ts.tv_nsec;
}

// The same pseudo-random sequence for every loop.
struct Rng {
  unsigned s = 2024;
  unsigned next() {
    s = s * 1103515245u + 12345u;
    return s >> 8;
  }
};

// Descriptors for the ready cases: the first `ready` of n pipes hold a byte
// and stay readable; the others stay empty.
struct Pipes {
  std::vector<int> rd, wr;
  Pipes(int n, int ready) {
    for (int i = 0; i < n; i++) {
      int fd[2];
      if (pipe(fd) != 0) break;
      if (i < ready && write(fd[1], "x", 1) != 1) break;
      rd.push_back(fd[0]);
      wr.push_back(fd[1]);
    }
  }
  ~Pipes() {
    for (int fd : rd) close(fd);
    for (int fd : wr) close(fd);
  }
  bool ok(int n) const { return (int)rd.size() == n; }
};

// One loop's answer to the cases.  `pass()` runs one pass of the loop
// (its own notion of it) and returns when the batch it serves is done.
struct Case {
  std::string name;
  int n;
};

int fired;
int target;  // fired count at which a pass is complete (loops that need it)
bool failed;

// ---------------------------------------------------------------- work items
// What a timeout case does in the wakeup callback: arm the next batch.
struct Batch {
  int n = 0;
  bool random = false;
  Rng rng;
  std::vector<unsigned> delays;  // usec, for the batch being armed
  void next() {
    delays.resize(n);
    for (auto &d : delays) d = random ? rng.next() % kRandomSpanUsec : 0;
  }
};

// The re-arms of one pass, drawn beforehand so that the timed loop does no
// arithmetic of its own: which timeout, and its new delay in usec.
struct Rearm {
  unsigned id, us;
};
std::vector<Rearm> rearmTable(int n) {
  std::vector<Rearm> v(kRearmsPerPass);
  Rng g;
  g.s = 77;
  for (auto &x : v) {
    unsigned k = g.next();
    unsigned ms = kRearmMinMs + (k >> 4) % kRearmSpanMs;
    x.id = k % (unsigned)n;
    x.us = ms * 1000 + (k & 15);
  }
  return v;
}

// -------------------------------------------------------------------- ours
struct Ours {
  static const char *name() { return "svccore"; }
  Pipes *pipes = nullptr;
  std::vector<evloopReady> r;
  std::vector<evloopTimeout> t;
  evloopReady wake{};
  Batch batch;
  std::vector<Rearm> rearm;
  int wakeFd = -1;
  bool arm = false, rearming = false;

  static void countCb(void *) { fired++; }
  static void wakeCb(void *c) {
    auto *o = (Ours *)c;
    if (o->rearming) {
      for (const Rearm &x : o->rearm) evloopTimeoutRegister(&o->t[x.id], 0, x.us);
      fired += kRearmsPerPass;
      return;
    }
    if (!o->arm) return;
    o->arm = false;
    for (int i = 0; i < o->batch.n; i++) evloopTimeoutRegister(&o->t[i], 0, o->batch.delays[i]);
  }
  void readySetup(Pipes &p) {
    r.resize(p.rd.size());
    for (size_t i = 0; i < r.size(); i++) {
      evloopReadReadyCreate(&r[i], "bench", p.rd[i], countCb, nullptr);
      evloopReadyRegister(&r[i]);
    }
  }
  void readyPass() { evloopOnce(); }
  void readyTeardown() {
    for (auto &x : r) evloopReadyUnregister(&x);
  }
  void timeoutSetup(int n, bool random, int fd) {
    // Delays count from the loop's last clock reading, which the other
    // loops' runs have made old: read the clock now.
    evloopTimeoutFix(0);
    t.assign(n, evloopTimeout{});
    for (auto &x : t) evloopTimeoutCreate(&x, "bench", countCb, nullptr);
    batch.n = n;
    batch.random = random;
    batch.rng = Rng{};
    evloopReadReadyCreate(&wake, "wakeup", fd, wakeCb, this);
    evloopReadyRegister(&wake);
  }
  void timeoutArm() {
    batch.next();
    arm = true;
  }
  void timeoutPass() { evloopOnce(); }
  void armNow() {
    for (auto &x : t) evloopTimeoutRegister(&x, 0, 0);
  }
  void rearmSetup(int n, int fd) {
    timeoutSetup(n, false, fd);
    Rng g;
    for (auto &x : t) {
      unsigned ms = kRearmMinMs + g.next() % kRearmSpanMs;
      evloopTimeoutRegister(&x, ms / 1000, (ms % 1000) * 1000);
    }
    rearm = rearmTable(n);
    rearming = true;
  }
  void timeoutTeardown() {
    for (auto &x : t) evloopTimeoutUnregister(&x);
    evloopReadyUnregister(&wake);
    rearming = false;
  }
};

// ---------------------------------------------------------------- libevent
// cached: the default clock handling (time read once per pass, cached for
// the callbacks); nocache: EVENT_BASE_FLAG_NO_CACHE_TIME, the clock read on
// every add.  Both with the default base, as Debian ships it, except for
// random delays (see newBase).
template <bool kNoCache>
struct Libevent {
  static const char *name() { return kNoCache ? "libevent-nocache" : "libevent"; }
  struct event_base *base = nullptr;
  std::vector<struct event *> ev;
  struct event *wake = nullptr;
  Batch batch;
  std::vector<Rearm> rearm;
  std::vector<unsigned> rearmMs;
  bool arm = false, rearming = false;

  static void countEv(evutil_socket_t, short, void *) { fired++; }
  static void wakeEv(evutil_socket_t, short, void *c) {
    auto *o = (Libevent *)c;
    if (o->rearming) {
      for (const Rearm &x : o->rearm) {
        struct timeval tv = {(time_t)(x.us / 1000000), (suseconds_t)(x.us % 1000000)};
        evtimer_add(o->ev[x.id], &tv);
      }
      fired += kRearmsPerPass;
      return;
    }
    if (!o->arm) return;
    o->arm = false;
    for (int i = 0; i < o->batch.n; i++) {
      struct timeval tv = {0, (suseconds_t)o->batch.delays[i]};
      evtimer_add(o->ev[i], &tv);
    }
  }
  // The precise timer only where the case has sub-millisecond delays that
  // must expire when due: with it the epoll backend sets a timerfd on
  // every dispatch.
  void newBase(bool precise) {
    struct event_config *cfg = event_config_new();
    if (precise) event_config_set_flag(cfg, EVENT_BASE_FLAG_PRECISE_TIMER);
    if (kNoCache) event_config_set_flag(cfg, EVENT_BASE_FLAG_NO_CACHE_TIME);
    base = event_base_new_with_config(cfg);
    event_config_free(cfg);
  }
  void freeAll() {
    for (auto e : ev) event_free(e);
    ev.clear();
    if (wake) event_free(wake);
    wake = nullptr;
    event_base_free(base);
    base = nullptr;
  }
  void readySetup(Pipes &p) {
    newBase(false);
    for (int fd : p.rd) {
      ev.push_back(event_new(base, fd, EV_READ | EV_PERSIST, countEv, nullptr));
      event_add(ev.back(), nullptr);
    }
  }
  void readyPass() {
    // epoll hands over a limited batch per call until its array has grown.
    while (fired < target) event_base_loop(base, EVLOOP_ONCE);
  }
  void readyTeardown() { freeAll(); }
  void timeoutSetup(int n, bool random, int fd) {
    newBase(random);
    for (int i = 0; i < n; i++) ev.push_back(evtimer_new(base, countEv, nullptr));
    batch.n = n;
    batch.random = random;
    batch.rng = Rng{};
    // The wakeup after the timeouts, as in the other loops: it re-arms
    // them, and re-arming an expired timeout that has not run yet would
    // drop that run.
    event_base_priority_init(base, 2);
    for (auto e : ev) event_priority_set(e, 0);
    wake = event_new(base, fd, EV_READ | EV_PERSIST, wakeEv, this);
    event_priority_set(wake, 1);
    event_add(wake, nullptr);
  }
  void timeoutArm() {
    batch.next();
    arm = true;
  }
  void timeoutPass() { event_base_loop(base, EVLOOP_ONCE); }
  void armNow() {
    struct timeval zero = {0, 0};
    for (auto e : ev) evtimer_add(e, &zero);
  }
  void rearmSetup(int n, int fd) {
    timeoutSetup(n, false, fd);
    Rng g;
    for (auto e : ev) {
      unsigned ms = kRearmMinMs + g.next() % kRearmSpanMs;
      struct timeval tv = {(time_t)(ms / 1000), (suseconds_t)((ms % 1000) * 1000)};
      evtimer_add(e, &tv);
    }
    rearm = rearmTable(n);
    rearming = true;
  }
  void timeoutTeardown() {
    rearming = false;
    freeAll();
  }
};

// ------------------------------------------------------------------- uloop
// Run nested inside one outer uloop_run (see main), so that each pass is
// one turn of its loop, not a start with its signal set-up.  Its timeouts
// take whole milliseconds through uloop_timeout_set; the random
// sub-millisecond delays are set as uloop_timeout_set does it (the clock
// read for each, plus the delay) with the microseconds kept.
struct Uloop {
  static const char *name() { return "uloop"; }
  std::vector<struct uloop_fd> fds;
  std::vector<struct uloop_timeout> t;
  struct uloop_fd wake {};
  Batch batch;
  std::vector<Rearm> rearm;
  bool arm = false, rearming = false;

  static void countFd(struct uloop_fd *, unsigned) {
    if (++fired >= target) uloop_end();
  }
  static void countTo(struct uloop_timeout *) { fired++; }
  static Uloop *self;
  static void wakeFd(struct uloop_fd *, unsigned) {
    Uloop *o = self;
    if (o->rearming) {
      for (const Rearm &x : o->rearm) uloop_timeout_set(&o->t[x.id], (int)(x.us / 1000));
      fired += kRearmsPerPass;
    } else if (o->arm) {
      o->arm = false;
      for (int i = 0; i < o->batch.n; i++) {
        struct uloop_timeout *x = &o->t[i];
        if (x->pending) uloop_timeout_cancel(x);
        struct timespec ts;
        clock_gettime(CLOCK_MONOTONIC, &ts);
        long us = ts.tv_nsec / 1000 + (long)o->batch.delays[i];
        x->time.tv_sec = ts.tv_sec + us / 1000000;
        x->time.tv_usec = us % 1000000;
        uloop_timeout_add(x);
      }
    }
    uloop_end();
  }
  void readySetup(Pipes &p) {
    fds.assign(p.rd.size(), uloop_fd{});
    for (size_t i = 0; i < fds.size(); i++) {
      fds[i].fd = p.rd[i];
      fds[i].cb = countFd;
      uloop_fd_add(&fds[i], ULOOP_READ);
    }
  }
  void readyPass() { uloop_run(); }
  void readyTeardown() {
    for (auto &f : fds) uloop_fd_delete(&f);
  }
  void timeoutSetup(int n, bool random, int fd) {
    self = this;
    t.assign(n, uloop_timeout{});
    for (auto &x : t) x.cb = countTo;
    batch.n = n;
    batch.random = random;
    batch.rng = Rng{};
    wake = uloop_fd{};
    wake.fd = fd;
    wake.cb = wakeFd;
    uloop_fd_add(&wake, ULOOP_READ);
  }
  void timeoutArm() {
    batch.next();
    arm = true;
  }
  void timeoutPass() { uloop_run(); }
  void armNow() {
    for (auto &x : t) uloop_timeout_set(&x, 0);
  }
  void rearmSetup(int n, int fd) {
    timeoutSetup(n, false, fd);
    Rng g;
    for (auto &x : t) uloop_timeout_set(&x, (int)(kRearmMinMs + g.next() % kRearmSpanMs));
    rearm = rearmTable(n);
    rearming = true;
  }
  void timeoutTeardown() {
    for (auto &x : t) uloop_timeout_cancel(&x);
    uloop_fd_delete(&wake);
    rearming = false;
  }
};
Uloop *Uloop::self;

// ------------------------------------------------------------- the limits
// A bare poll loop: the poll array built once, one poll, a scan, the
// callbacks.  A bare binary heap of (expiry, sequence) with a position
// index, driven by one poll per pass: what the timeouts need at least.
struct Bare {
  static const char *name() { return "bare"; }
  std::vector<struct pollfd> pfd;
  struct Node {
    int64_t at;
    uint64_t seq;
    int id;
  };
  std::vector<Node> heap;
  std::vector<int> pos;  // id -> heap index, -1 when not pending
  uint64_t seq = 0;
  int64_t clock = 0;  // usec, read once per pass
  Batch batch;
  std::vector<Rearm> rearm;
  bool arm = false, rearming = false;
  int wakeFd = -1;

  static bool less(const Node &a, const Node &b) {
    return a.at < b.at || (a.at == b.at && a.seq < b.seq);
  }
  void place(size_t i, const Node &x) {
    heap[i] = x;
    pos[x.id] = (int)i;
  }
  void up(size_t i) {
    Node x = heap[i];
    while (i > 0 && less(x, heap[(i - 1) / 2])) {
      place(i, heap[(i - 1) / 2]);
      i = (i - 1) / 2;
    }
    place(i, x);
  }
  void down(size_t i) {
    Node x = heap[i];
    size_t n = heap.size();
    for (;;) {
      size_t c = 2 * i + 1;
      if (c >= n) break;
      if (c + 1 < n && less(heap[c + 1], heap[c])) c++;
      if (!less(heap[c], x)) break;
      place(i, heap[c]);
      i = c;
    }
    place(i, x);
  }
  void remove(int id) {
    int i = pos[id];
    if (i < 0) return;
    pos[id] = -1;
    Node last = heap.back();
    heap.pop_back();
    if ((size_t)i == heap.size()) return;
    place(i, last);
    up(i);
    down(pos[last.id]);
  }
  void add(int id, int64_t delayUs) {
    remove(id);
    heap.push_back(Node{clock + delayUs, seq++, id});
    pos[id] = (int)heap.size() - 1;
    up(heap.size() - 1);
  }
  static int64_t usec() {
    struct timespec ts;
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return (int64_t)ts.tv_sec * 1000000 + ts.tv_nsec / 1000;
  }
  // The ready descriptors go last, where the other loop keeps a served
  // record: poll stops queueing its waits on the descriptors once it has
  // found a ready one, so a ready one first would make poll cheaper.
  void readySetup(Pipes &p) {
    pfd.clear();
    for (int fd : p.rd) pfd.insert(pfd.begin(), pollfd{fd, POLLIN, 0});
  }
  void readyPass() {
    int k = poll(pfd.data(), pfd.size(), -1);
    for (size_t i = 0; i < pfd.size() && k > 0; i++)
      if (pfd[i].revents) {
        k--;
        fired++;
      }
  }
  void readyTeardown() {}
  void timeoutSetup(int n, bool random, int fd) {
    heap.clear();
    heap.reserve(n);
    pos.assign(n, -1);
    batch.n = n;
    batch.random = random;
    batch.rng = Rng{};
    wakeFd = fd;
    clock = usec();
  }
  void timeoutArm() {
    batch.next();
    arm = true;
  }
  void timeoutPass() {
    clock = usec();
    while (!heap.empty() && heap[0].at <= clock) {
      int id = heap[0].id;
      remove(id);
      fired++;
    }
    struct pollfd p = {wakeFd, POLLIN, 0};
    int wait = heap.empty() ? -1 : (int)((heap[0].at - clock) / 1000 + 1);
    if (poll(&p, 1, wait) > 0) {
      clock = usec();
      if (rearming) {
        for (const Rearm &x : rearm) add((int)x.id, x.us);
        fired += kRearmsPerPass;
      } else if (arm) {
        arm = false;
        for (int i = 0; i < batch.n; i++) add(i, batch.delays[i]);
      }
    }
  }
  void armNow() {
    clock = usec();
    for (int i = 0; i < batch.n; i++) add(i, 0);
  }
  void rearmSetup(int n, int fd) {
    timeoutSetup(n, false, fd);
    Rng g;
    for (int i = 0; i < n; i++) add(i, (int64_t)(kRearmMinMs + g.next() % kRearmSpanMs) * 1000);
    rearm = rearmTable(n);
    rearming = true;
  }
  void timeoutTeardown() {
    heap.clear();
    rearming = false;
  }
};

// ------------------------------------------------------------------ runner
// One part of one loop's run on one case: set up, one untimed pass, then timed
// passes until kPartNs of timed work; returns nanoseconds per item.
template <class L>
double runReady(L &l, Pipes &p, int n, int ready) {
  l.readySetup(p);
  int64_t timed = 0, items = 0;
  for (int pass = 0; timed < kPartNs || pass < 3; pass++) {
    fired = 0;
    target = ready;
    int64_t t0 = nowNs();
    l.readyPass();
    int64_t dt = nowNs() - t0;
    // A loop that serves descriptors in batches may serve some twice
    // before it has served all: each one counts.
    if (fired < ready) failed = true;
    if (pass == 0) continue;  // warm-up
    timed += dt;
    items += fired;
  }
  l.readyTeardown();
  (void)n;
  return (double)timed / (double)items;
}

template <class L>
double runTimeouts(L &l, int n, bool random, int wakeFd) {
  l.timeoutSetup(n, random, wakeFd);
  int64_t timed = 0, items = 0;
  l.timeoutArm();
  fired = 0;
  l.timeoutPass();  // arms the first batch
  for (int pass = 0; timed < kPartNs || pass < 3; pass++) {
    if (random) usleep(kExpireWaitUsec);
    fired = 0;
    l.timeoutArm();
    int64_t t0 = nowNs();
    l.timeoutPass();  // fires the batch, arms the next
    int64_t dt = nowNs() - t0;
    if (fired != n) {
      if (getenv("BENCH_DEBUG")) fprintf(stderr, "pass %d fired %d of %d\n", pass, fired, n);
      failed = true;
    }
    if (pass == 0) continue;
    timed += dt;
    items += n;
  }
  fired = 0;
  if (random) usleep(kExpireWaitUsec);
  l.timeoutPass();  // the last batch
  l.timeoutTeardown();
  return (double)timed / (double)items;
}

// Firing alone: N timeouts of zero delay armed outside the loop (untimed),
// then one timed pass fires them.
template <class L>
double runFire(L &l, int n, int wakeFd) {
  l.timeoutSetup(n, false, wakeFd);
  int64_t timed = 0, items = 0;
  for (int pass = 0; timed < kPartNs || pass < 3; pass++) {
    l.armNow();
    fired = 0;
    int64_t t0 = nowNs();
    l.timeoutPass();
    int64_t dt = nowNs() - t0;
    if (fired != n) failed = true;
    if (pass == 0) continue;
    timed += dt;
    items += n;
  }
  l.timeoutTeardown();
  return (double)timed / (double)items;
}

template <class L>
double runRearm(L &l, int n, int wakeFd) {
  l.rearmSetup(n, wakeFd);
  int64_t timed = 0, items = 0;
  for (int pass = 0; timed < kPartNs || pass < 3; pass++) {
    fired = 0;
    int64_t t0 = nowNs();
    l.timeoutPass();
    int64_t dt = nowNs() - t0;
    if (fired != kRearmsPerPass) failed = true;
    if (pass == 0) continue;
    timed += dt;
    items += kRearmsPerPass;
  }
  l.timeoutTeardown();
  return (double)timed / (double)items;
}

struct Loops {
  Ours ours;
  Libevent<false> le;
  Libevent<true> len;
  Uloop ul;
  Bare bare;
};

template <class L>
double runCase(L &l, const std::string &c, int n, Pipes *p, int wakeFd) {
  if (c == "ready_all") return runReady(l, *p, n, n);
  if (c == "ready_one") return runReady(l, *p, n, 1);
  if (c == "to_equal") return runTimeouts(l, n, false, wakeFd);
  if (c == "to_random") return runTimeouts(l, n, true, wakeFd);
  if (c == "to_fire") return runFire(l, n, wakeFd);
  return runRearm(l, n, wakeFd);
}

int rounds = 15;
std::vector<std::string> wanted;

void runAll() {
  Loops L;
  int wake[2];
  if (pipe(wake) != 0 || write(wake[1], "w", 1) != 1) {
    fprintf(stderr, "evloop_bench: no pipe\n");
    exit(1);
  }
  struct BenchCase {
    const char *c;
    std::vector<int> ns;
    bool nocache;  // the no-cache libevent run matters where the clock is read
  };
  const std::vector<BenchCase> cases = {
      {"ready_all", {10, 20, 100, 1000}, false},
      {"ready_one", {10, 20, 100, 1000}, false},
      {"to_equal", {10, 100, 200, 1000, 10000}, true},
      {"to_random", {10, 100, 200, 1000, 10000}, true},
      {"to_fire", {10, 100, 200, 1000, 10000}, false},
      {"to_rearm", {10, 100, 200, 1000, 10000}, true},
  };
  printf("case\tn\tloop\tround\tns\n");
  for (int round = 0; round < rounds; round++) {
    for (const BenchCase &s : cases) {
      if (!wanted.empty()) {
        bool w = false;
        for (auto &x : wanted) w |= x == s.c;
        if (!w) continue;
      }
      for (int n : s.ns) {
        Pipes *p = nullptr;
        if (s.c[0] == 'r') {
          p = new Pipes(n, strcmp(s.c, "ready_all") == 0 ? n : 1);
          if (!p->ok(n)) {
            fprintf(stderr, "evloop_bench: not enough descriptors for %d\n", n);
            exit(1);
          }
        }
        // Each loop's run is cut in parts that alternate with the other
        // loops' parts, so that a burst of outside load falls on all of
        // them alike instead of on one loop's whole run.
        const int kLoops = 5;
        const char *names[kLoops] = {Ours::name(), Libevent<false>::name(), Libevent<true>::name(),
                                     Uloop::name(), Bare::name()};
        double sum[kLoops] = {};
        bool ran[kLoops] = {};
        for (int part = 0; part < kParts; part++) {
          for (int k = 0; k < kLoops; k++) {
            int which = (k + round + part) % kLoops;
            if (which == 2 && !s.nocache) continue;
            failed = false;
            double ns = 0;
            switch (which) {
              case 0:
                ns = runCase(L.ours, s.c, n, p, wake[0]);
                break;
              case 1:
                ns = runCase(L.le, s.c, n, p, wake[0]);
                break;
              case 2:
                ns = runCase(L.len, s.c, n, p, wake[0]);
                break;
              case 3:
                ns = runCase(L.ul, s.c, n, p, wake[0]);
                break;
              case 4:
                ns = runCase(L.bare, s.c, n, p, wake[0]);
                break;
            }
            if (failed) {
              fprintf(stderr, "evloop_bench: %s %s %d: a pass did not do its work\n", names[which],
                      s.c, n);
              exit(1);
            }
            sum[which] += ns;
            ran[which] = true;
          }
        }
        for (int k = 0; k < kLoops; k++) {
          int which = (k + round) % kLoops;
          if (ran[which])
            printf("%s\t%d\t%s\t%d\t%.3f\n", s.c, n, names[which], round, sum[which] / kParts);
        }
        fflush(stdout);
        delete p;
      }
    }
  }
  close(wake[0]);
  close(wake[1]);
}

struct uloop_timeout starter;
void startCb(struct uloop_timeout *) {
  runAll();
  uloop_end();
}

}  // namespace

int main(int argc, char **argv) {
  if (argc > 1) rounds = atoi(argv[1]);
  for (int i = 2; i < argc; i++) wanted.push_back(argv[i]);
  if (rounds < 1) {
    fprintf(stderr, "usage: evloop_bench [rounds] [case...]\n");
    return 2;
  }
  // 1000 pipes need 2000 descriptors.
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 4096) {
    rl.rlim_cur = rl.rlim_max < 4096 ? rl.rlim_max : 4096;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  // One CPU for the whole run: every loop sees the same caches and clock.
  int cpu = sched_getcpu();
  cpu_set_t set;
  CPU_ZERO(&set);
  CPU_SET(cpu < 0 ? 0 : cpu, &set);
  sched_setaffinity(0, sizeof set, &set);
  fprintf(stderr, "evloop_bench: pinned to CPU %d, %d rounds\n", cpu, rounds);
  evloopInit();
  uloop_init();
  starter.cb = startCb;
  uloop_timeout_set(&starter, 0);
  uloop_run();
  uloop_done();
  return 0;
}
