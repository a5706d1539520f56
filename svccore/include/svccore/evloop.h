/* Event loop of svccore: one single-threaded poll-based dispatcher of
 * timeouts and ready file descriptors per process.
 *
 * Registration records belong to the caller (usually embedded in a larger
 * structure); the loop never allocates, copies or frees them or their
 * names.  Every callback runs on the loop's thread and may call any
 * operation, including re-registering or unregistering its own record. */
#ifndef SVCCORE_EVLOOP_H
#define SVCCORE_EVLOOP_H

#include <stdint.h>
#include <poll.h>

#include "svccore/dbg.h"
#include "svccore/cmd.h"

SVC_BEGIN_DECLS

typedef void (*evloopCallback)(void *cookie);

/* One timeout registration; pending exactly when `next` is not null. */
typedef struct evloopTimeout {
  struct evloopTimeout *next;
  struct evloopTimeout *prev;
  const char *name; /* not copied; for log lines and the status listing */
  evloopCallback callback;
  void *cookie;
  void *extra1; /* shown in the status listing only */
  void *extra2;
  /* Microseconds after the expiry of the previous pending timeout (for the
   * first: after the loop's last clock reading). */
  int64_t delay __attribute__((aligned(8)));
} evloopTimeout;

enum { EVLOOP_READ = 1, EVLOOP_WRITE = 2 };

/* One ready registration; registered exactly when `next` is not null. */
typedef struct evloopReady {
  struct evloopReady *next;
  struct evloopReady *prev;
  const char *name; /* not copied */
  int fd;
  int direction; /* EVLOOP_READ (POLLIN), EVLOOP_WRITE (POLLOUT), else none */
  evloopCallback callback;
  void *cookie;
  void *extra1;
  void *extra2;
  int revents; /* nonzero: due for its callback in the current pass */
} evloopReady;

/* Process-wide loop state (all zero at load). */
typedef struct evloopState {
  int initialised;
  dbgModule *mod;        /* module `evloop` */
  evloopReady readyList; /* sentinel of the registered ready records */
  int readyCount;
  int64_t lastTime;          /* wall clock (usec) at the last reading; 0: none */
  evloopTimeout timeoutList; /* sentinel of the pending delta list */
  struct pollfd *pollArray;
  int pollCapacity;
  int abortFlag;
} evloopState;

SVC_EXPORT extern evloopState evloopS;

/* Application values, indexed by a context number in 0..EVLOOP_CONTEXT_SLOTS-1;
 * the library never reads them. */
#define EVLOOP_CONTEXT_SLOTS 64
SVC_EXPORT extern unsigned evloopContext[EVLOOP_CONTEXT_SLOTS];

/* The `evloop` command menu, added to the main menu at initialisation. */
SVC_EXPORT extern const cmdMenuItem evloopMenuItem;
SVC_EXPORT extern const cmdMenuItem evloopMenu[];
SVC_EXPORT extern const char *const evloopMenuHelp[];
SVC_EXPORT extern const char *const evloopMenuStatusHelp[];

/**
 * evloopInit() - set up the process's event loop
 *
 * Looks up the `evloop` log module, empties both registration lists, adds the
 * `evloop` item to the main command menu and ignores SIGPIPE, so that writing
 * to a closed socket fails instead of ending the process.  Idempotent; every
 * other operation calls it first where it needs it.
 */
SVC_EXPORT void evloopInit(void);

/**
 * evloopTimeoutCreate() - prepare a timeout record (not yet pending)
 * @t: caller-owned record; cleared entirely
 * @name: text kept by pointer (not copied) for log lines and the status listing
 * @cb: called once with @cookie when the timeout expires
 * @cookie: handed to @cb
 *
 * Creating never registers; see evloopTimeoutRegister().
 */
SVC_EXPORT void evloopTimeoutCreate(evloopTimeout *t, const char *name, evloopCallback cb,
                                    void *cookie);

/**
 * evloopTimeoutRegister() - make a timeout pending, or move it
 * @t: a created record; if pending, it is unlinked first
 * @sec: whole seconds of the delay
 * @usec: microseconds added to @sec
 *
 * The delay counts from the loop's last clock reading (inside a callback: the
 * reading taken just before the current pass's callbacks), not from the call.
 * A timeout goes after every pending one with the same or an earlier expiry,
 * so equal expiries fire in registration order.  One expiring at or after
 * every pending timeout is appended in constant time; others walk part of
 * the list.  Allocates nothing.
 */
SVC_EXPORT void evloopTimeoutRegister(evloopTimeout *t, unsigned sec, unsigned usec);

/**
 * evloopTimeoutUnregister() - cancel a pending timeout
 * @t: the record; nothing happens unless it is pending
 *
 * Later timeouts keep their expiry.  The record may be freed afterwards.
 */
SVC_EXPORT void evloopTimeoutUnregister(evloopTimeout *t);

/**
 * evloopTimeoutRemaining() - time left until a timeout expires
 * @t: the record
 * @sec: where the whole seconds are stored; may be null
 * @usec: where the remaining microseconds are stored; may be null
 *
 * The time counts from the last clock reading; the clock is not read here.
 * A record marked pending but missing from the list is logged as a bad link.
 *
 * Return: 0 when @t is pending (time stored); 1 when it is not (zeros stored).
 */
SVC_EXPORT int evloopTimeoutRemaining(evloopTimeout *t, int *sec, int *usec);

/**
 * evloopTimeoutFix() - bring the pending timeouts up to the present
 * @tag: number shown in the log line only
 *
 * Reads the wall clock and charges the time since the last reading to the
 * pending timeouts, making those that expired due.  A step backwards or of
 * more than 40 seconds is taken as a clock change and charges nothing.
 */
SVC_EXPORT void evloopTimeoutFix(int tag);

/**
 * evloopReadReadyCreate() - prepare a registration for a readable descriptor
 * @r: caller-owned record; cleared entirely
 * @name: text kept by pointer, for log lines and the status listing
 * @fd: the descriptor to poll for POLLIN; not owned by the loop
 * @cb: called with @cookie on every pass in which poll reports anything for @fd
 * @cookie: handed to @cb
 *
 * Creating never registers; see evloopReadyRegister().
 */
SVC_EXPORT void evloopReadReadyCreate(evloopReady *r, const char *name, int fd, evloopCallback cb,
                                      void *cookie);

/**
 * evloopWriteReadyCreate() - prepare a registration for a writable descriptor
 * @r: caller-owned record; cleared entirely
 * @name: text kept by pointer
 * @fd: the descriptor to poll for POLLOUT; not owned by the loop
 * @cb: called with @cookie on every pass in which poll reports anything for @fd
 * @cookie: handed to @cb
 *
 * As evloopReadReadyCreate(), for writing.
 */
SVC_EXPORT void evloopWriteReadyCreate(evloopReady *r, const char *name, int fd, evloopCallback cb,
                                       void *cookie);

/**
 * evloopReadyRegister() - start polling a ready record
 * @r: a created record
 *
 * Appends @r at the tail of the polling order; registering a registered
 * record only moves it to the tail.  Constant time; allocates nothing.
 */
SVC_EXPORT void evloopReadyRegister(evloopReady *r);

/**
 * evloopReadyUnregister() - stop polling a ready record
 * @r: the record; nothing happens unless it is registered
 *
 * A record unregistered before its turn in the current pass is not called.
 */
SVC_EXPORT void evloopReadyUnregister(evloopReady *r);

/**
 * evloopOnce() - run one pass of the loop
 *
 * Fires the due timeouts in expiry order, waits in poll() for the registered
 * descriptors (at most until the next timeout, and never more than 20
 * seconds), then calls the handler of each record poll reported, moving each
 * to the tail of the polling order before its call.  Returns early after a
 * callback that called evloopAbort().  Ends the process with status 13 if
 * the poll array cannot grow.
 */
SVC_EXPORT void evloopOnce(void);

/**
 * evloopRun() - run passes until aborted
 *
 * Clears the abort flag, forgets the last clock reading (the first pass
 * charges no time) and calls evloopOnce() until a callback has called
 * evloopAbort().
 */
SVC_EXPORT void evloopRun(void);

/**
 * evloopRunPrepare() - prepare an application's own loop of evloopOnce() calls
 *
 * The preparation of evloopRun() without running: clears the abort flag and
 * forgets the last clock reading.
 */
SVC_EXPORT void evloopRunPrepare(void);

/**
 * evloopAbort() - ask the loop to stop
 *
 * evloopOnce() returns after the callback that called this; evloopRun()
 * returns after that pass.
 */
SVC_EXPORT void evloopAbort(void);

/**
 * evloopIsAbort() - whether the loop was asked to stop
 *
 * Return: the abort flag: nonzero after evloopAbort() until evloopRun() or
evloopRunPrepare() clears it.
 */
SVC_EXPORT int evloopIsAbort(void);

/**
 * evloopContextSet() - store an application value in evloopContext
 * @context: slot number, 0 to EVLOOP_CONTEXT_SLOTS - 1; others are ignored
 * @value: the value
 *
 * The library never reads the table.
 */
SVC_EXPORT void evloopContextSet(int context, unsigned value);

/**
 * evloopMenuStatusHandler() - the `evloop s` command: list the registrations
 * @ctx: command context the listing is written to (cmdf())
 * @arg: argument position; not used
 *
 * Lists the pending timeouts with their remaining times, then the ready
 * records with their descriptors and directions.
 */
SVC_EXPORT void evloopMenuStatusHandler(cmdContext *ctx, char *arg);

SVC_END_DECLS

#endif /* SVCCORE_EVLOOP_H */
