// uloop-compatible event loop: see include/libubox/uloop.h.
//
// Pending timeouts live in one doubly linked list ordered by deadline; equal
// deadlines keep the order in which they were armed. One pass of the loop
// fires every timeout that was due when the pass began, then waits in poll()
// until the next deadline or a signal. A timeout armed from inside a callback
// is never fired in the same pass, even with 0 ms, so a callback that keeps
// re-arming itself for "now" still lets signals and uloop_end() through.
//
// Signals: SIGINT and SIGTERM set uloop_cancelled at once (a callback that
// waits on something can see it, as with libubox) and write one byte into a
// non-blocking, close-on-exec self-pipe that poll() watches, so a signal that
// arrives just before poll() is not lost. The handlers are installed without
// SA_RESTART, as libubox's are: a blocking call inside a callback returns
// EINTR on them.
#include <libubox/uloop.h>

#include <errno.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

bool uloop_cancelled = false;

namespace {

uloop_timeout *g_head = nullptr;
int g_pipe[2] = {-1, -1};
volatile sig_atomic_t g_signalled = 0;
bool g_end = false;

// Added to the monotonic clock; only ever grows (see wait_for).
int64_t g_skew_ms = 0;

int64_t now_ms() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000 + g_skew_ms;
}

// Waits in poll() for at most wait_ms (-1: no limit). When poll() reports
// that the whole wait has passed but the clock shows less (millisecond
// truncation, or a test tool that scales waits without scaling the
// monotonic clock, as libfaketime does on some targets), the loop's clock is
// moved forward to the end of the wait, so the timeout that the wait was
// computed for is due. The clock never moves backwards.
void wait_for(int fd, int wait_ms) {
  int64_t start = now_ms();
  struct pollfd pfd = {fd, POLLIN, 0};
  int r = poll(&pfd, fd >= 0 ? 1 : 0, wait_ms);
  if (r == 0 && wait_ms > 0) {
    int64_t now = now_ms();
    if (now < start + wait_ms) g_skew_ms += start + wait_ms - now;
  }
}

void on_signal(int signo) {
  int saved = errno;
  g_signalled = signo;
  uloop_cancelled = true;
  if (g_pipe[1] >= 0) {
    char c = 's';
    ssize_t r = write(g_pipe[1], &c, 1);
    (void)r;
  }
  errno = saved;
}

void unlink_timeout(uloop_timeout *t) {
  if (t->prev)
    t->prev->next = t->next;
  else
    g_head = t->next;
  if (t->next) t->next->prev = t->prev;
  t->next = t->prev = nullptr;
  t->pending = false;
}

void drain_pipe() {
  if (g_pipe[0] < 0) return;
  char buf[64];
  while (read(g_pipe[0], buf, sizeof buf) > 0) {
  }
}

}  // namespace

int uloop_init(void) {
  if (g_pipe[0] >= 0) return 0;
  if (pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    g_pipe[0] = g_pipe[1] = -1;
    return -1;
  }
  return 0;
}

int uloop_timeout_add(struct uloop_timeout *t) {
  if (t->pending) return -1;
  // Insert after every timeout with a deadline not later than this one.
  uloop_timeout *prev = nullptr;
  uloop_timeout *cur = g_head;
  while (cur && cur->deadline_ms <= t->deadline_ms) {
    prev = cur;
    cur = cur->next;
  }
  t->prev = prev;
  t->next = cur;
  if (prev)
    prev->next = t;
  else
    g_head = t;
  if (cur) cur->prev = t;
  t->pending = true;
  return 0;
}

int uloop_timeout_set(struct uloop_timeout *t, int msecs) {
  if (t->pending) unlink_timeout(t);
  if (msecs < 0) msecs = 0;
  t->deadline_ms = now_ms() + msecs;
  return uloop_timeout_add(t);
}

int uloop_timeout_cancel(struct uloop_timeout *t) {
  if (!t->pending) return -1;
  unlink_timeout(t);
  return 0;
}

int64_t uloop_timeout_remaining64(struct uloop_timeout *t) {
  if (!t->pending) return -1;
  int64_t left = t->deadline_ms - now_ms();
  return left < 0 ? 0 : left;
}

int uloop_timeout_remaining(struct uloop_timeout *t) {
  int64_t left = uloop_timeout_remaining64(t);
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

void uloop_end(void) {
  g_end = true;
  uloop_cancelled = true;
}

namespace {

// Fires the timeouts due at `now`. A timeout armed from a callback of this
// pass gets a deadline of at least `now` and is inserted after its equals, so
// it always lands behind the last timeout that was due when the pass began;
// the pass stops once that one has been fired.
void fire_due(int64_t now) {
  uloop_timeout *last = nullptr;
  for (uloop_timeout *t = g_head; t && t->deadline_ms <= now; t = t->next) last = t;
  if (!last) return;
  // Fire in order until `last` has been fired (or cancelled by a callback).
  bool last_seen = false;
  while (!last_seen && g_head && !g_signalled && !g_end) {
    uloop_timeout *t = g_head;
    if (t->deadline_ms > now) break;
    last_seen = (t == last);
    unlink_timeout(t);
    if (t->cb) t->cb(t);
    // A callback may cancel `last`; then stop at the first timeout that was
    // not due at the start of the pass.
    if (!last_seen && !last->pending) break;
  }
}

}  // namespace

int uloop_run_timeout(int timeout_ms) {
  struct sigaction sa = {};
  struct sigaction old_int, old_term;
  sa.sa_handler = on_signal;
  sigemptyset(&sa.sa_mask);
  sa.sa_flags = 0;
  sigaction(SIGINT, &sa, &old_int);
  sigaction(SIGTERM, &sa, &old_term);

  g_end = false;
  g_signalled = 0;
  uloop_cancelled = false;
  drain_pipe();
  const int64_t end = timeout_ms >= 0 ? now_ms() + timeout_ms : -1;

  while (!g_end && !g_signalled) {
    fire_due(now_ms());
    if (g_end || g_signalled) break;
    int64_t now = now_ms();
    if (end >= 0 && now >= end) break;
    int64_t wait = -1;
    if (g_head) wait = g_head->deadline_ms > now ? g_head->deadline_ms - now : 0;
    if (end >= 0 && (wait < 0 || end - now < wait)) wait = end - now;
    if (wait > INT_MAX) wait = INT_MAX;
    wait_for(g_pipe[0], static_cast<int>(wait));
    drain_pipe();
  }

  int signo = g_signalled;
  if (signo != 0 || g_end) uloop_cancelled = true;
  sigaction(SIGINT, &old_int, nullptr);
  sigaction(SIGTERM, &old_term, nullptr);
  return signo;
}

void uloop_done(void) {
  while (g_head) unlink_timeout(g_head);
  if (g_pipe[0] >= 0) close(g_pipe[0]);
  if (g_pipe[1] >= 0) close(g_pipe[1]);
  g_pipe[0] = g_pipe[1] = -1;
}
