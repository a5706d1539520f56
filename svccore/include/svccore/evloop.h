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

SVC_EXPORT void evloopInit(void);
SVC_EXPORT void evloopTimeoutCreate(evloopTimeout *t, const char *name, evloopCallback cb,
                                    void *cookie);
SVC_EXPORT void evloopTimeoutRegister(evloopTimeout *t, unsigned sec, unsigned usec);
SVC_EXPORT void evloopTimeoutUnregister(evloopTimeout *t);
/* 0: pending, remaining time (since the last clock reading) stored;
 * 1: not pending, zeros stored.  Either output may be null. */
SVC_EXPORT int evloopTimeoutRemaining(evloopTimeout *t, int *sec, int *usec);
SVC_EXPORT void evloopTimeoutFix(int tag);
SVC_EXPORT void evloopReadReadyCreate(evloopReady *r, const char *name, int fd, evloopCallback cb,
                                      void *cookie);
SVC_EXPORT void evloopWriteReadyCreate(evloopReady *r, const char *name, int fd, evloopCallback cb,
                                       void *cookie);
SVC_EXPORT void evloopReadyRegister(evloopReady *r);
SVC_EXPORT void evloopReadyUnregister(evloopReady *r);
SVC_EXPORT void evloopOnce(void);
SVC_EXPORT void evloopRun(void);
SVC_EXPORT void evloopRunPrepare(void);
SVC_EXPORT void evloopAbort(void);
SVC_EXPORT int evloopIsAbort(void);
SVC_EXPORT void evloopContextSet(int context, unsigned value);
SVC_EXPORT void evloopMenuStatusHandler(cmdContext *ctx, char *arg);

SVC_END_DECLS

#endif /* SVCCORE_EVLOOP_H */
