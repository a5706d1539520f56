// Event loop: a delta list of pending timeouts and a circular list of ready
// registrations, served by one poll() per pass.
#include "svccore/evloop.h"

#include "dbg/dbg_check.h"

#include <errno.h>
#include <signal.h>
#include <stdlib.h>
#include <string.h>
#include <sys/time.h>

#include "evloop/evloop_hooks.h"
#include "evloop/timeout_index.h"

evloopState evloopS;
unsigned evloopContext[EVLOOP_CONTEXT_SLOTS];

const char *const evloopMenuHelp[] = {"evloop -- Event loop menu", nullptr};
const char *const evloopMenuStatusHelp[] = {"s -- print evloop module status", nullptr};

const cmdMenuItem evloopMenu[] = {
    {"h", cmdHelpShort, nullptr, cmdHelpShortHelp},
    {"help", cmdHelpLong, nullptr, cmdHelpLongHelp},
    {"q", cmdQuit, nullptr, cmdQuitHelp},
    {"s", evloopMenuStatusHandler, nullptr, evloopMenuStatusHelp},
    {nullptr, nullptr, nullptr, nullptr},
};

const cmdMenuItem evloopMenuItem = {"evloop", cmdMenu, evloopMenu, evloopMenuHelp};

static int64_t evloopClockDefault(void) {
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  return (int64_t)tv.tv_sec * 1000000 + tv.tv_usec;
}

static int evloopPollDefault(struct pollfd *fds, nfds_t n, int timeoutMs) {
  return poll(fds, n, timeoutMs);
}

int64_t (*evloopClockRead)(void) = evloopClockDefault;
int (*evloopPollCall)(struct pollfd *, nfds_t, int) = evloopPollDefault;

// Longest accepted step of the wall clock between two readings; anything
// larger, or any step backwards, is taken as a clock change, not as time.
static const uint64_t kMaxElapsedUsec = 40000000;
static const int kMaxWaitMs = 20000;

// Expiry of the last pending timeout, in microseconds after the last clock
// reading (the sum of all pending delays): lets a timeout that expires at or
// after every pending one be appended without walking the list.  Meaningful
// only while the list is not empty.
static int64_t tailExpiry;
static int pendingCount;  // timeouts in the list

// Every entry point initialises the loop first; once done, that is one
// test here instead of a call.
static inline void ensureInit(void) {
  if (__builtin_expect(!evloopS.initialised, 0)) evloopInit();
}

static const char *nameOf(const char *name) {
  return name ? name : "?";
}

void evloopInit(void) {
  if (evloopS.initialised) return;
  evloopS.initialised = 1;
  evloopS.mod = dbgModuleFind("evloop");
  evloopS.readyList.next = evloopS.readyList.prev = &evloopS.readyList;
  evloopS.timeoutList.next = evloopS.timeoutList.prev = &evloopS.timeoutList;
  cmdMainMenuAdd(&evloopMenuItem);
  signal(SIGPIPE, SIG_IGN);
  DBGF(evloopS.mod, DBG_INFO, "evloopInit Done.");
}

void evloopTimeoutCreate(evloopTimeout *t, const char *name, evloopCallback cb, void *cookie) {
  ensureInit();
  DBGF(evloopS.mod, DBG_INFO, "ENTER evloopTimeoutInit `%s'", nameOf(name));
  memset(t, 0, sizeof *t);
  t->name = name;
  t->callback = cb;
  t->cookie = cookie;
}

static void readyCreate(evloopReady *r, const char *name, int fd, evloopCallback cb, void *cookie,
                        int direction) {
  memset(r, 0, sizeof *r);
  r->name = name;
  r->fd = fd;
  r->callback = cb;
  r->cookie = cookie;
  r->direction = direction;
}

void evloopReadReadyCreate(evloopReady *r, const char *name, int fd, evloopCallback cb,
                           void *cookie) {
  ensureInit();
  DBGF(evloopS.mod, DBG_INFO, "ENTER evloopReadReadyInit `%s'", nameOf(name));
  readyCreate(r, name, fd, cb, cookie, EVLOOP_READ);
}

void evloopWriteReadyCreate(evloopReady *r, const char *name, int fd, evloopCallback cb,
                            void *cookie) {
  ensureInit();
  DBGF(evloopS.mod, DBG_INFO, "ENTER evloopWriteReadyCreate `%s'", nameOf(name));
  readyCreate(r, name, fd, cb, cookie, EVLOOP_WRITE);
}

static void timeoutFix(int tag);

void evloopTimeoutFix(int tag) {
  ensureInit();
  timeoutFix(tag);
}

static void timeoutFix(int tag) {
  int64_t now = evloopClockRead();
  int64_t elapsed = 0;
  if (evloopS.lastTime == 0) {
    DBGF(evloopS.mod, DBG_DEBUG, "evloopOnce: initial time; assume 0 elapsed time");
  } else {
    elapsed = now - evloopS.lastTime;
    if ((uint64_t)elapsed > kMaxElapsedUsec) {
      DBGF(evloopS.mod, DBG_INFO, "evloopOnce: bad elapsed time (%lld usec) ignored!",
           (long long)elapsed);
      elapsed = 0;
    }
    DBGF(evloopS.mod, DBG_DUMP, "evloopTimeoutFix(%d): elapsed time is %u.%06u sec", tag,
         (unsigned)(elapsed / 1000000), (unsigned)(elapsed % 1000000));
  }
  evloopS.lastTime = now;
  // One rule for the whole list: an entry not later than the remainder is
  // due (delay 0) and passes its delay on; a later entry absorbs it.  Delays
  // are never negative (registration and unlinking keep them so), so once
  // the remainder is used up nothing further changes: the walk stops there,
  // which keeps a pass linear in the number of timeouts that became due.
  int64_t rem = elapsed;
  evloopTimeout *head = &evloopS.timeoutList;
  for (evloopTimeout *e = head->next; e != head && rem > 0; e = e->next) {
    if (e->delay <= rem) {
      rem -= e->delay;
      e->delay = 0;
    } else {
      e->delay -= rem;
      rem = 0;
    }
  }
  tailExpiry = tailExpiry > elapsed ? tailExpiry - elapsed : 0;
  timeoutIndexCharge(elapsed);
}

static void timeoutUnlink(evloopTimeout *t) {
  if (timeoutIndexS.anchors) timeoutIndexForget(t, &evloopS.timeoutList);
  pendingCount--;
  if (t->next == &evloopS.timeoutList) tailExpiry -= t->delay;  // the last one goes
  t->next->delay += t->delay;  // keeps the later expiries where they are
  t->next->prev = t->prev;
  t->prev->next = t->next;
  t->next = t->prev = nullptr;
}

// Links t in just before e with t's delay relative to its new predecessor.
static void timeoutLinkBefore(evloopTimeout *e, evloopTimeout *t, int64_t delay) {
  t->next = e;
  t->prev = e->prev;
  e->prev->next = t;
  e->prev = t;
  t->delay = delay;
  e->delay -= delay;  // for the sentinel: its scratch value
  pendingCount++;
}

void evloopTimeoutRegister(evloopTimeout *t, unsigned sec, unsigned usec) {
  ensureInit();
  DBGF(evloopS.mod, DBG_DEBUG, "ENTER evloopTimeoutRegister `%s' %d.%06d", nameOf(t->name),
       (int)sec, (int)usec);
  if (t->next) timeoutUnlink(t);
  int64_t v = (int64_t)((uint64_t)sec * 1000000u + usec);
  evloopTimeout *head = &evloopS.timeoutList;
  if (head->next == head) {
    tailExpiry = 0;
    pendingCount = 0;
    if (timeoutIndexS.anchors) timeoutIndexReset();
  }
  // At or after the last pending expiry (the common case: equal periods):
  // append, after every timeout of the same expiry.
  if (v >= tailExpiry) {
    timeoutLinkBefore(head, t, v - tailExpiry);
    tailExpiry = v;
    return;
  }
  // Somewhere inside: the place is just before the first entry expiring
  // after v.  Walk forward from the nearest anchor at or before v; without
  // one, walk from both ends at once, the front summing delays up to each
  // entry's expiry and the back taking them off the tail's.  A long walk
  // samples the list anew, so the next one is short again.
  int steps = 0;
  int64_t aAt = 0;
  evloopTimeout *a = timeoutIndexS.anchors ? timeoutIndexFloor(v, &aAt) : nullptr;
  if (a) {
    evloopTimeout *p = a;  // expires at or before v
    int64_t pAt = aAt;
    for (;;) {
      evloopTimeout *e = p->next;
      if (e == head || v < pAt + e->delay) {
        timeoutLinkBefore(e, t, v - pAt);
        break;
      }
      p = e;
      pAt += e->delay;
      steps++;
    }
  } else {
    evloopTimeout *f = head->next;
    int64_t fAt = f->delay;  // expiry of f
    evloopTimeout *b = head->prev;
    int64_t bAt = tailExpiry;  // expiry of b (> v, else we had appended)
    for (;; steps++) {
      if (v < fAt) {
        timeoutLinkBefore(f, t, v - (fAt - f->delay));
        break;
      }
      f = f->next;
      fAt += f->delay;
      bAt -= b->delay;
      b = b->prev;
      if (b == head || bAt <= v) {  // b: the last entry expiring at or before v
        timeoutLinkBefore(b->next, t, b == head ? v : v - bAt);
        break;
      }
    }
  }
  if (timeoutIndexWalkTooLong(steps, pendingCount)) timeoutIndexRebuild(head, pendingCount);
}

void evloopTimeoutUnregister(evloopTimeout *t) {
  if (!t->next) return;
  timeoutUnlink(t);
}

int evloopTimeoutRemaining(evloopTimeout *t, int *sec, int *usec) {
  if (sec) *sec = 0;
  if (usec) *usec = 0;
  if (!t->next) return 1;
  evloopTimeout *head = &evloopS.timeoutList;
  int64_t sum = 0;
  for (evloopTimeout *e = head->next; evloopS.initialised && e != head; e = e->next) {
    sum += e->delay;
    if (e == t) {
      if (sec) *sec = (int)(sum / 1000000);
      if (usec) *usec = (int)(sum % 1000000);
      return 0;
    }
  }
  DBGF(evloopS.mod, DBG_ERR, "evloopTimeoutRemaining: BAD TIMEOUT LINK FOUND");
  return 1;
}

static void readyUnlink(evloopReady *r) {
  r->next->prev = r->prev;
  r->prev->next = r->next;
  r->next = r->prev = nullptr;
}

static void readyLinkAfter(evloopReady *pos, evloopReady *r) {
  r->prev = pos;
  r->next = pos->next;
  pos->next->prev = r;
  pos->next = r;
}

void evloopReadyRegister(evloopReady *r) {
  ensureInit();
  DBGF(evloopS.mod, DBG_DEBUG, "register ready `%s'", nameOf(r->name));
  if (r->next) {
    readyUnlink(r);
    evloopS.readyCount--;
  }
  readyLinkAfter(evloopS.readyList.prev, r);
  evloopS.readyCount++;
  r->revents = 0;
}

void evloopReadyUnregister(evloopReady *r) {
  ensureInit();
  if (!r->next) return;
  DBGF(evloopS.mod, DBG_DEBUG, "Unregister `%s' fd=%d", nameOf(r->name), r->fd);
  readyUnlink(r);
  evloopS.readyCount--;
}

void evloopOnce(void) {
  ensureInit();
  DBGF(evloopS.mod, DBG_DUMP, "ENTER evloopOnce");
  timeoutFix(0);

  // Due timeouts, in expiry order; one registered with delay 0 by a
  // callback fires in this same loop.
  evloopTimeout *thead = &evloopS.timeoutList;
  while (thead->next != thead && thead->next->delay <= 0) {
    evloopTimeout *t = thead->next;
    timeoutUnlink(t);
    DBGF(evloopS.mod, DBG_DUMP, "evloopOnce call t.o. c.b. for %s", nameOf(t->name));
    t->callback(t->cookie);
    DBGF(evloopS.mod, DBG_DUMP, "evloopOnce return from c.b.");
    if (evloopS.abortFlag) {
      DBGF(evloopS.mod, DBG_DEBUG, "LEAVE evloopOnce -- abort");
      return;
    }
  }

  int waitMs = kMaxWaitMs;
  if (thead->next == thead) {
    DBGF(evloopS.mod, DBG_DEBUG, "evloopOnce: no timeout");
  } else {
    int64_t ms = thead->next->delay / 1000 + 1;
    if (ms < kMaxWaitMs) waitMs = (int)ms;
  }
  DBGF(evloopS.mod, DBG_DEBUG, "evloopOnce: using timeout == %d msec", waitMs);

  if (evloopS.pollCapacity < evloopS.readyCount) {
    int cap = evloopS.readyCount + 200;
    void *p = realloc(evloopS.pollArray, (size_t)cap * sizeof(struct pollfd));
    if (!p) {
      DBGF(evloopS.mod, DBG_ERR, "realloc failure! ABORT!");
      exit(13);
    }
    evloopS.pollArray = (struct pollfd *)p;
    evloopS.pollCapacity = cap;
  }

  evloopReady *rhead = &evloopS.readyList;
  int n = 0;
  for (evloopReady *r = rhead->next; r != rhead; r = r->next, n++) {
    struct pollfd *p = &evloopS.pollArray[n];
    p->fd = r->fd;
    p->events = r->direction == EVLOOP_READ ? POLLIN : r->direction == EVLOOP_WRITE ? POLLOUT : 0;
    p->revents = 0;
  }

  int status = evloopPollCall(evloopS.pollArray, (nfds_t)n, waitMs);
  int pollErrno = errno;  // logging below may change errno
  DBGF(evloopS.mod, DBG_DEBUG, "Awake w/ poll status %d", status);
  if (status < 0) {
    if (pollErrno == EINTR)
      DBGF(evloopS.mod, DBG_DUMP, "LEAVE evloopOnce -- EINTR");
    else
      DBGF(evloopS.mod, DBG_ERR, "poll error %d", pollErrno);
    return;
  }
  if (status == 0) {
    DBGF(evloopS.mod, DBG_DUMP, "LEAVE evloopOnce -- nothing to do");
    return;
  }

  // Mark: due records move to the front (which reverses their order).
  int marked = 0;
  int i = 0;
  for (evloopReady *r = rhead->next; r != rhead && marked < status && i < n; i++) {
    evloopReady *next = r->next;
    r->revents = evloopS.pollArray[i].revents;
    if (r->revents) {
      readyUnlink(r);
      readyLinkAfter(rhead, r);
      marked++;
    }
    r = next;
  }

  timeoutFix(1);

  // Dispatch from the front; every served record goes to the tail.  The
  // list is re-read after each callback, which may change it freely.
  while (rhead->next->revents != 0) {
    evloopReady *r = rhead->next;
    r->revents = 0;
    readyUnlink(r);
    readyLinkAfter(rhead->prev, r);
    DBGF(evloopS.mod, DBG_DUMP, "Calling Ready handler for `%s'", nameOf(r->name));
    DBGF(evloopS.mod, DBG_DUMP, "evloopOnce call ready c.b. for %s", nameOf(r->name));
    r->callback(r->cookie);
    DBGF(evloopS.mod, DBG_DUMP, "evloopOnce return from ready c.b.");
    if (evloopS.abortFlag) {
      DBGF(evloopS.mod, DBG_DEBUG, "LEAVE evloopOnce -- abort");
      return;
    }
  }
  DBGF(evloopS.mod, DBG_DUMP, "LEAVE evloopOnce");
}

void evloopRunPrepare(void) {
  ensureInit();
  evloopS.abortFlag = 0;
  evloopS.lastTime = 0;
}

void evloopRun(void) {
  ensureInit();
  DBGF(evloopS.mod, DBG_INFO, "ENTER evloopRun");
  evloopRunPrepare();
  do {
    evloopOnce();
  } while (!evloopS.abortFlag);
  DBGF(evloopS.mod, DBG_INFO, "LEAVE evloopRun");
}

void evloopAbort(void) {
  evloopS.abortFlag = 1;
}

int evloopIsAbort(void) {
  return evloopS.abortFlag;
}

void evloopContextSet(int context, unsigned value) {
  ensureInit();
  DBGF(evloopS.mod, DBG_DEBUG, "evloopContextSet context %d value %u", context, value);
  // Context numbers outside the table are ignored.
  if (context < 0 || context >= EVLOOP_CONTEXT_SLOTS) return;
  evloopContext[context] = value;
}

void evloopMenuStatusHandler(cmdContext *ctx, char *arg) {
  (void)arg;
  cmdf(ctx, "Pending timeouts:\n");
  if (evloopS.initialised) {
    int64_t sum = 0;
    evloopTimeout *thead = &evloopS.timeoutList;
    for (evloopTimeout *t = thead->next; t != thead; t = t->next) {
      sum += t->delay;
      // A record without a name is listed as "?", as in the log lines.
      cmdf(ctx, "    %s [%p][%p][%p] %u.%06u\n", nameOf(t->name), t->cookie, t->extra1, t->extra2,
           (unsigned)(sum / 1000000), (unsigned)(sum % 1000000));
    }
  }
  cmdf(ctx, "Waiting for ready:\n");
  if (evloopS.initialised) {
    evloopReady *rhead = &evloopS.readyList;
    for (evloopReady *r = rhead->next; r != rhead; r = r->next) {
      const char *dir = r->direction == EVLOOP_READ    ? "READ"
                        : r->direction == EVLOOP_WRITE ? "WRITE"
                                                       : "UNKNOWN";
      cmdf(ctx, "    %s [%p][%p][%p] fd=%d %s\n", nameOf(r->name), r->cookie, r->extra1, r->extra2,
           r->fd, dir);
    }
  }
}
