// Small uloop-compatible event loop: one-shot timeouts on a monotonic clock
// and a run loop that SIGINT and SIGTERM end. It provides the calls the
// firmware's daemons make of the platform's uloop, under the same names, for
// builds where the platform library is not available.
//
// Timeouts are caller-owned records; the loop never allocates or frees them.
// Waiting is done with poll(2) on a monotonic clock, so tools that scale a
// process's clocks and poll timeouts together (time acceleration in tests)
// scale the loop consistently.
#ifndef APFW_COMPAT_LIBUBOX_ULOOP_H
#define APFW_COMPAT_LIBUBOX_ULOOP_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

struct uloop_timeout;
typedef void (*uloop_timeout_handler)(struct uloop_timeout *t);

struct uloop_timeout {
  // Links of the pending list, ordered by deadline; owned by the loop.
  struct uloop_timeout *next;
  struct uloop_timeout *prev;
  bool pending;
  // Called once when the deadline is reached; the record is no longer
  // pending then and may be armed again from inside the callback.
  uloop_timeout_handler cb;
  // Deadline in milliseconds of the monotonic clock.
  int64_t deadline_ms;
};

// Set by uloop_end() and, at once, by SIGINT or SIGTERM during a run (so a
// callback that waits on something can see it); cleared when a run starts.
extern bool uloop_cancelled;

// Prepares the loop (wake-up channel for signals). 0 on success, -1 on error.
// Calling it again while initialised is harmless.
int uloop_init(void);

// Adds a timeout whose deadline_ms is already set. -1 when already pending.
int uloop_timeout_add(struct uloop_timeout *t);
// (Re-)arms the timeout to fire msecs milliseconds from now (negative counts
// as 0). A pending timeout is moved. Returns 0.
int uloop_timeout_set(struct uloop_timeout *t, int msecs);
// Removes a pending timeout. -1 when it was not pending.
int uloop_timeout_cancel(struct uloop_timeout *t);
// Milliseconds until the timeout fires (0 when due), -1 when not pending.
int uloop_timeout_remaining(struct uloop_timeout *t);
// The same without the int limit.
int64_t uloop_timeout_remaining64(struct uloop_timeout *t);

// Runs the loop until uloop_end() is called, SIGINT or SIGTERM arrives, or
// (timeout_ms >= 0) the given time has passed. -1 means no time limit.
// SIGINT/SIGTERM handlers are installed for the duration of the run, without
// SA_RESTART (a blocking call inside a callback returns EINTR on them), and
// the previous ones restored afterwards. Returns the number of the signal
// that ended the run, otherwise 0.
int uloop_run_timeout(int timeout_ms);
static inline int uloop_run(void) {
  return uloop_run_timeout(-1);
}

// Makes the running loop return after the current callback; sets
// uloop_cancelled.
void uloop_end(void);

// Releases what uloop_init() set up and forgets every pending timeout
// (their records are left untouched apart from the pending flag).
void uloop_done(void);

#ifdef __cplusplus
}
#endif

#endif
