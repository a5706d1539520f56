// Anchors into the pending-timeout list for registrations that land in
// its middle: a sorted table of sampled entries with their expiries on a
// private timeline (microseconds charged by clock fixing since start), and
// a direct-mapped set of their addresses so that unlinking any timeout
// costs one probe.  An anchor whose timeout leaves the list passes to the
// entry before it, or else becomes a hole (its expiry stays, so the table
// stays sorted); lookups step back over holes, and too many holes make the
// next long walk sample anew.
#include "evloop/timeout_index.h"

namespace {

constexpr int kAnchors = 4096;     // table capacity
constexpr int kSlotsBitsMax = 13;  // address set: up to 8192 slots
constexpr int kMinSpacing = 4;     // entries between anchors, at least
constexpr int kShortWalk = 24;     // walks up to this long never resample
constexpr int kHoleStepsMax = 8;   // holes stepped over before giving up

struct Anchor {
  evloopTimeout *t;  // null: a hole
  int64_t at;        // expiry on the timeline; an entry already due counts as "now"
};

struct Slot {
  const evloopTimeout *t;
  int anchor;  // its place in the table
};

Anchor anchors[kAnchors];
// The set uses only its first 2^slotBits slots, twice the anchors or more,
// so that a short list dirties a few pages of it, not all of them.
Slot slots[1 << kSlotsBitsMax];

unsigned slotOf(const evloopTimeout *t) {
  uint64_t a = (uint64_t)(uintptr_t)t >> 3;
  return (unsigned)((a * 0x9E3779B97F4A7C15ull) >> (64 - timeoutIndexS.slotBits));
}

int spacingFor(int pending) {
  int s = pending / (kAnchors / 2);
  return s < kMinSpacing ? kMinSpacing : s;
}

}  // namespace

TimeoutIndexState timeoutIndexS = {0, 0, 0, 4};

void timeoutIndexReset(void) {
  for (int i = 0; i < timeoutIndexS.anchors; i++)
    if (anchors[i].t) slots[slotOf(anchors[i].t)].t = nullptr;
  timeoutIndexS.anchors = 0;
  timeoutIndexS.holes = 0;
}

void timeoutIndexForget(const evloopTimeout *t, const evloopTimeout *head) {
  Slot &s = slots[slotOf(t)];
  if (s.t != t) return;
  s.t = nullptr;
  Anchor &a = anchors[s.anchor];
  // The entry before t takes over its anchor where it can: it sits at the
  // same place in the list and expires t's delay earlier, so the table
  // stays sorted and as dense as before.
  evloopTimeout *p = t->prev;
  if (p != head) {
    Slot &ps = slots[slotOf(p)];
    if (!ps.t) {
      ps.t = p;
      ps.anchor = s.anchor;
      a.t = p;
      a.at -= t->delay;
      return;
    }
  }
  a.t = nullptr;
  timeoutIndexS.holes++;
}

evloopTimeout *timeoutIndexFloor(int64_t v, int64_t *at) {
  // Last anchor with at <= v + charged (`at` never falls along the table).
  const int64_t target = v + timeoutIndexS.charged;
  const Anchor *base = anchors;
  int n = timeoutIndexS.anchors;
  if (n == 0 || anchors[0].at > target) return nullptr;
  while (n > 1) {  // invariant: base[0].at <= target
    int half = n / 2;
    if (base[half].at <= target) base += half;
    n -= half;
  }
  for (int k = 0; !base->t; k++) {
    if (base == anchors || k == kHoleStepsMax) return nullptr;
    base--;
  }
  *at = base->at > timeoutIndexS.charged ? base->at - timeoutIndexS.charged : 0;
  return base->t;
}

void timeoutIndexRebuild(evloopTimeout *head, int pending) {
  timeoutIndexReset();
  int spacing = spacingFor(pending);
  int bits = 4;
  while (bits < kSlotsBitsMax && (1 << bits) < 2 * (pending / spacing)) bits++;
  timeoutIndexS.slotBits = bits;
  int64_t sum = 0;
  int n = 0;
  for (evloopTimeout *e = head->next; e != head && timeoutIndexS.anchors < kAnchors; e = e->next) {
    sum += e->delay;
    if (++n % spacing) continue;
    Slot &s = slots[slotOf(e)];
    if (s.t) continue;  // another anchor has this slot: skip this one
    s.t = e;
    s.anchor = timeoutIndexS.anchors;
    anchors[timeoutIndexS.anchors++] = Anchor{e, timeoutIndexS.charged + sum};
  }
}

int timeoutIndexWalkTooLong(int steps, int pending) {
  if (steps <= kShortWalk) return 0;
  return steps > 3 * spacingFor(pending) || timeoutIndexS.holes > timeoutIndexS.anchors / 4;
}
