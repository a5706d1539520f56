/* Private seams of the event loop: the clock reading and the poll call.
 * Product code leaves them at their defaults (gettimeofday, poll); unit
 * tests replace them to drive clock jumps and to see the chosen wait. */
#ifndef SVCCORE_EVLOOP_HOOKS_H
#define SVCCORE_EVLOOP_HOOKS_H

#include <poll.h>
#include <stdint.h>

/* Wall-clock reading in microseconds. */
extern int64_t (*evloopClockRead)(void);
/* Same contract as poll(2). */
extern int (*evloopPollCall)(struct pollfd *fds, nfds_t n, int timeoutMs);

#endif /* SVCCORE_EVLOOP_HOOKS_H */
