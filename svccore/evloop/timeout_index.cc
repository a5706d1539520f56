// Anchors into the pending-timeout list for registrations that land in
// its middle: a sorted table of sampled entries with their expiries on a
// private timeline (microseconds charged by clock fixing since start), and
// a direct-mapped set of their addresses so that unlinking any timeout
// costs one probe to keep the table free of stale pointers.
#include "evloop/timeout_index.h"

#include <string.h>

namespace {

constexpr int kAnchors = 256;    // table capacity
constexpr int kSlotsBits = 10;   // address set: 1024 slots
constexpr int kMinSpacing = 16;  // entries between anchors, at least
constexpr int kShortWalk = 32;   // walks up to this long never resample

struct Anchor {
  evloopTimeout *t;
  int64_t at;  // expiry on the timeline; an entry already due counts as "now"
};

Anchor anchors[kAnchors];
int anchorCount;
const evloopTimeout *slots[1 << kSlotsBits];
int64_t charged;  // timeline: the present, as of the last clock fixing

unsigned slotOf(const evloopTimeout *t) {
  uint64_t a = (uint64_t)(uintptr_t)t >> 3;
  return (unsigned)((a * 0x9E3779B97F4A7C15ull) >> (64 - kSlotsBits));
}

int spacingFor(int pending) {
  int s = pending / (kAnchors / 2);
  return s < kMinSpacing ? kMinSpacing : s;
}

}  // namespace

void timeoutIndexReset(void) {
  for (int i = 0; i < anchorCount; i++) slots[slotOf(anchors[i].t)] = nullptr;
  anchorCount = 0;
}

void timeoutIndexCharge(int64_t elapsed) {
  charged += elapsed;
}

void timeoutIndexForget(const evloopTimeout *t) {
  unsigned s = slotOf(t);
  if (slots[s] != t) return;
  slots[s] = nullptr;
  for (int i = 0; i < anchorCount; i++) {
    if (anchors[i].t == t) {
      memmove(&anchors[i], &anchors[i + 1], (size_t)(anchorCount - i - 1) * sizeof anchors[0]);
      anchorCount--;
      return;
    }
  }
}

evloopTimeout *timeoutIndexFloor(int64_t v, int64_t *at) {
  // Last anchor with at <= v + charged (binary search; `at` never falls).
  int64_t target = v + charged;
  int lo = 0, hi = anchorCount;  // answer: hi - 1 after the search
  while (lo < hi) {
    int mid = lo + (hi - lo) / 2;
    if (anchors[mid].at <= target)
      lo = mid + 1;
    else
      hi = mid;
  }
  if (lo == 0) return nullptr;
  const Anchor &a = anchors[lo - 1];
  *at = a.at > charged ? a.at - charged : 0;
  return a.t;
}

void timeoutIndexRebuild(evloopTimeout *head, int pending) {
  timeoutIndexReset();
  int spacing = spacingFor(pending);
  int64_t sum = 0;
  int n = 0;
  for (evloopTimeout *e = head->next; e != head && anchorCount < kAnchors; e = e->next) {
    sum += e->delay;
    if (++n % spacing) continue;
    unsigned s = slotOf(e);
    if (slots[s]) continue;  // another anchor has this slot: skip this one
    slots[s] = e;
    anchors[anchorCount++] = Anchor{e, charged + sum};
  }
}

int timeoutIndexWalkTooLong(int steps, int pending) {
  return steps > kShortWalk && steps > 4 * spacingFor(pending);
}
