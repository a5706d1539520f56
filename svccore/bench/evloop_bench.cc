// The event loop beside libevent doing the same work: N timeouts of equal
// delay registered and fired, N timeouts of random delays (the same for
// both) registered and fired once they are all due, and N readable
// descriptors dispatched, for N = 10, 100 and 1000.  Not a test; run by
// hand: <build>/svccore/bench/evloop_bench (items_per_second: timeouts or
// dispatches per second; compare the two loops at the same N).
#include <benchmark/benchmark.h>
#include <event2/event.h>
#include <sys/resource.h>
#include <unistd.h>

#include <vector>

#include "svccore.h"

namespace {

int fired;
void countCb(void *) {
  fired++;
}
void countEv(evutil_socket_t, short, void *) {
  fired++;
}

void nopCb(void *) {}
void nopEv(evutil_socket_t, short, void *) {}

// One descriptor that is always readable, so that a pass with nothing but
// timeouts does not sleep in poll (in both loops alike).
struct Wakeup {
  int fd[2];
  Wakeup() {
    if (pipe(fd) != 0 || write(fd[1], "w", 1) != 1) fd[0] = fd[1] = -1;
  }
  ~Wakeup() {
    close(fd[0]);
    close(fd[1]);
  }
};

// N timeouts of zero delay, registered and then fired by the loop.
void BM_EvloopTimeouts(benchmark::State &state) {
  const int n = (int)state.range(0);
  Wakeup w;
  evloopReady wr;
  evloopReadReadyCreate(&wr, "wakeup", w.fd[0], nopCb, nullptr);
  evloopReadyRegister(&wr);
  std::vector<evloopTimeout> t(n);
  for (auto &x : t) evloopTimeoutCreate(&x, "bench", countCb, nullptr);
  for (auto _ : state) {
    fired = 0;
    for (auto &x : t) evloopTimeoutRegister(&x, 0, 0);
    evloopOnce();
    if (fired != n) state.SkipWithError("not all fired");
  }
  evloopReadyUnregister(&wr);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LibeventTimeouts(benchmark::State &state) {
  const int n = (int)state.range(0);
  Wakeup w;
  struct event_base *base = event_base_new();
  struct event *wake = event_new(base, w.fd[0], EV_READ | EV_PERSIST, nopEv, nullptr);
  event_add(wake, nullptr);
  std::vector<struct event *> ev(n);
  for (auto &e : ev) e = evtimer_new(base, countEv, nullptr);
  struct timeval zero = {0, 0};
  for (auto _ : state) {
    fired = 0;
    for (auto e : ev) evtimer_add(e, &zero);
    event_base_loop(base, EVLOOP_ONCE);
    if (fired != n) state.SkipWithError("not all fired");
  }
  for (auto e : ev) event_free(e);
  event_free(wake);
  event_base_free(base);
  state.SetItemsProcessed(state.iterations() * n);
}

// Random delays below 200 us; the same sequence for both loops.  The
// untimed sleep after registering makes every one of them due, so one pass
// fires them all.  (The sleeps make these cases slow to run: by hand, pass
// e.g. --benchmark_min_time=0.05.)
constexpr int kRandomSpanUsec = 200;
std::vector<unsigned> randomDelays(int n) {
  std::vector<unsigned> d(n);
  unsigned seed = 2024;
  for (auto &x : d) {
    seed = seed * 1103515245u + 12345u;
    x = (seed >> 8) % kRandomSpanUsec;
  }
  return d;
}

void BM_EvloopTimeoutsRandom(benchmark::State &state) {
  const int n = (int)state.range(0);
  Wakeup w;
  evloopReady wr;
  evloopReadReadyCreate(&wr, "wakeup", w.fd[0], nopCb, nullptr);
  evloopReadyRegister(&wr);
  std::vector<evloopTimeout> t(n);
  for (auto &x : t) evloopTimeoutCreate(&x, "bench", countCb, nullptr);
  const std::vector<unsigned> d = randomDelays(n);
  for (auto _ : state) {
    fired = 0;
    evloopTimeoutFix(0);  // delays count from here
    for (int i = 0; i < n; i++) evloopTimeoutRegister(&t[i], 0, d[i]);
    state.PauseTiming();
    usleep(kRandomSpanUsec + 50);
    state.ResumeTiming();
    evloopOnce();
    if (fired != n) state.SkipWithError("not all fired");
  }
  evloopReadyUnregister(&wr);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LibeventTimeoutsRandom(benchmark::State &state) {
  const int n = (int)state.range(0);
  Wakeup w;
  // The precise clock: the default coarse one may not yet see the
  // sub-millisecond delays as expired.
  struct event_config *cfg = event_config_new();
  event_config_set_flag(cfg, EVENT_BASE_FLAG_PRECISE_TIMER);
  struct event_base *base = event_base_new_with_config(cfg);
  event_config_free(cfg);
  struct event *wake = event_new(base, w.fd[0], EV_READ | EV_PERSIST, nopEv, nullptr);
  event_add(wake, nullptr);
  std::vector<struct event *> ev(n);
  for (auto &e : ev) e = evtimer_new(base, countEv, nullptr);
  const std::vector<unsigned> d = randomDelays(n);
  for (auto _ : state) {
    fired = 0;
    for (int i = 0; i < n; i++) {
      struct timeval tv = {0, (suseconds_t)d[i]};
      evtimer_add(ev[i], &tv);
    }
    state.PauseTiming();
    usleep(kRandomSpanUsec + 50);
    state.ResumeTiming();
    event_base_loop(base, EVLOOP_ONCE);
    if (fired != n) state.SkipWithError("not all fired");
  }
  for (auto e : ev) event_free(e);
  event_free(wake);
  event_base_free(base);
  state.SetItemsProcessed(state.iterations() * n);
}

// N pipes that stay readable; one pass dispatches all of them.
struct Pipes {
  std::vector<int> rd, wr;
  explicit Pipes(int n) {
    for (int i = 0; i < n; i++) {
      int fd[2];
      if (pipe(fd) != 0) break;
      if (write(fd[1], "x", 1) != 1) break;
      rd.push_back(fd[0]);
      wr.push_back(fd[1]);
    }
  }
  ~Pipes() {
    for (int fd : rd) close(fd);
    for (int fd : wr) close(fd);
  }
};

void BM_EvloopReady(benchmark::State &state) {
  const int n = (int)state.range(0);
  Pipes p(n);
  if ((int)p.rd.size() != n) return state.SkipWithError("not enough descriptors");
  std::vector<evloopReady> r(n);
  for (int i = 0; i < n; i++) {
    evloopReadReadyCreate(&r[i], "bench", p.rd[i], countCb, nullptr);
    evloopReadyRegister(&r[i]);
  }
  for (auto _ : state) {
    fired = 0;
    evloopOnce();
    if (fired != n) state.SkipWithError("not all dispatched");
  }
  for (auto &x : r) evloopReadyUnregister(&x);
  state.SetItemsProcessed(state.iterations() * n);
}

void BM_LibeventReady(benchmark::State &state) {
  const int n = (int)state.range(0);
  Pipes p(n);
  if ((int)p.rd.size() != n) return state.SkipWithError("not enough descriptors");
  struct event_base *base = event_base_new();
  std::vector<struct event *> ev(n);
  for (int i = 0; i < n; i++) {
    ev[i] = event_new(base, p.rd[i], EV_READ | EV_PERSIST, countEv, nullptr);
    event_add(ev[i], nullptr);
  }
  int64_t total = 0;
  for (auto _ : state) {
    fired = 0;
    // epoll hands over a limited batch per call until its array has grown.
    while (fired < n) event_base_loop(base, EVLOOP_ONCE);
    total += fired;
  }
  for (auto e : ev) event_free(e);
  event_base_free(base);
  state.SetItemsProcessed(total);
}

BENCHMARK(BM_EvloopTimeouts)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_LibeventTimeouts)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_EvloopTimeoutsRandom)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_LibeventTimeoutsRandom)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_EvloopReady)->Arg(10)->Arg(100)->Arg(1000);
BENCHMARK(BM_LibeventReady)->Arg(10)->Arg(100)->Arg(1000);

}  // namespace

int main(int argc, char **argv) {
  // 1000 pipes need 2000 descriptors.
  struct rlimit rl;
  if (getrlimit(RLIMIT_NOFILE, &rl) == 0 && rl.rlim_cur < 4096) {
    rl.rlim_cur = rl.rlim_max < 4096 ? rl.rlim_max : 4096;
    setrlimit(RLIMIT_NOFILE, &rl);
  }
  evloopInit();
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
