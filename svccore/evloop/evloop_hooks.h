/* Private seams of the event loop: the clock reading and the poll call.
 * Product code leaves them at their defaults (gettimeofday, and poll
 * through evloopPollLookFirst); unit tests replace them to drive clock
 * jumps and to see the chosen wait. */
#ifndef SVCCORE_EVLOOP_HOOKS_H
#define SVCCORE_EVLOOP_HOOKS_H

#include <poll.h>
#include <stdint.h>

/* Wall-clock reading in microseconds. */
extern int64_t (*evloopClockRead)(void);
/* Same contract as poll(2). */
extern int (*evloopPollCall)(struct pollfd *fds, nfds_t n, int timeoutMs);

/* The default poll call, with poll(2)'s contract: it first looks without
 * waiting and waits (a second call) only when nothing is ready, so that a
 * pass that finds work queues no waits and sets up no timer. */
int evloopPollLookFirst(struct pollfd *fds, nfds_t n, int timeoutMs);

#endif /* SVCCORE_EVLOOP_HOOKS_H */
