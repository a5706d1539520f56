/* Private index of the event loop's pending-timeout list: a sorted sample
 * of pending timeouts ("anchors") with their expiries, from which a
 * registration that does not go at the end starts its walk instead of at
 * an end of the list.  The list itself stays the delta list; the index
 * holds no more than pointers into it and is dropped whenever in doubt. */
#ifndef SVCCORE_EVLOOP_TIMEOUT_INDEX_H
#define SVCCORE_EVLOOP_TIMEOUT_INDEX_H

#include <stdint.h>

#include "svccore/evloop.h"

/* The few scalars every pass touches, kept together, apart from the
 * large tables: while there are no anchors (a short list) the loop tests
 * `anchors` inline and leaves the tables alone. */
struct TimeoutIndexState {
  int64_t charged; /* timeline: the present, as of the last clock fixing */
  int anchors;     /* entries of the anchor table in use, holes included */
  int holes;       /* of those, anchors whose timeout has left */
  int slotBits;    /* the address set uses its first 2^slotBits slots */
};
extern TimeoutIndexState timeoutIndexS;

/* Forgets every anchor (the list was emptied or replaced). */
void timeoutIndexReset(void);

/* The clock fixing charged `elapsed` microseconds to the list. */
static inline void timeoutIndexCharge(int64_t elapsed) {
  timeoutIndexS.charged += elapsed;
}

/* t, still linked, is about to leave the list headed by `head`: if it is
 * an anchor, the entry before it becomes the anchor instead (or the anchor
 * is dropped).  One probe, or two. */
void timeoutIndexForget(const evloopTimeout *t, const evloopTimeout *head);

/* The last anchor expiring at or before `v` microseconds after the last
 * clock reading, with its expiry on the same scale in *at; null if none. */
evloopTimeout *timeoutIndexFloor(int64_t v, int64_t *at);

/* Samples the list anew, about every `pending / capacity`-th entry (at
 * least every 16th); `pending` is the number of pending timeouts. */
void timeoutIndexRebuild(evloopTimeout *head, int pending);

/* A walk of `steps` entries from the best start is long enough to make
 * sampling anew pay, for a list of `pending` timeouts. */
int timeoutIndexWalkTooLong(int steps, int pending);

#endif /* SVCCORE_EVLOOP_TIMEOUT_INDEX_H */
