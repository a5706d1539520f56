#include "discipline.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/timex.h>

int debug;
double min_delay = 800.0;

namespace {

constexpr int HIST = 16;

struct hist_entry {
  uint32_t time;
  double skew;
  double errorbar;
  int freq;
  double min;
  double max;
};

hist_entry hist[HIST];
int next_slot;
int count;

// Scratch of one full run of the estimator.
seg maxseg[HIST];
seg minseg[HIST];
seg mincross;
seg maxcross;
double left;
double right;

double bound_of(const hist_entry &h, bound_kind b) {
  return b == BOUND_MAX ? h.max : h.min;
}

int inconsistent(int freq) {
  printf("# inconsistent\n");
  next_slot = (next_slot + 1) % HIST;
  return freq;
}

}  // namespace

void clock_target_from(ntp_ts transmit, struct timespec *out) {
  // transmit - 2208988800 modulo 2^32, widened without sign.
  uint64_t secs = static_cast<uint32_t>(transmit.sec + 2085978496u);
  out->tv_sec = static_cast<time_t>(secs);
  out->tv_nsec = static_cast<long>(fraction_to_usec(transmit.frac)) * 1000L;
}

int set_clock_from(ntp_ts transmit) {
  struct timespec ts;
  clock_target_from(transmit, &ts);
  if (debug)
    printf("set time to %lu.%.9lu\n", static_cast<unsigned long>(ts.tv_sec),
           static_cast<unsigned long>(ts.tv_nsec));
  return clock_settime(CLOCK_REALTIME, &ts);
}

int read_frequency(int *freq) {
  struct timex tx;
  memset(&tx, 0, sizeof tx);
  tx.modes = 0;
  if (adjtimex(&tx) == -1) return -1;
  *freq = static_cast<int>(tx.freq);
  return 0;
}

int set_frequency(int freq) {
  struct timex tx;
  memset(&tx, 0, sizeof tx);
  tx.modes = ADJ_FREQUENCY;
  tx.freq = freq;
  return adjtimex(&tx) == -1 ? -1 : 0;
}

void estimator_reset() {
  memset(hist, 0, sizeof hist);
  next_slot = 0;
  count = 0;
}

int estimator_count() {
  return count;
}

int find_segment(int newest, int start, bound_kind point_bound, bound_kind anchor_bound,
                 bool want_max, seg *out) {
  double anchor = bound_of(hist[start], anchor_bound);
  int chosen = -1;
  double best = 0.0;
  for (int k = (start + 1) % HIST;; k = (k + 1) % HIST) {
    uint32_t dt = hist[k].time - hist[start].time;
    double slope = (bound_of(hist[k], point_bound) - anchor) / static_cast<double>(dt);
    if (chosen < 0 || (want_max ? !(slope < best) : slope < best)) {
      best = slope;
      chosen = k;
    }
    if (k == newest) break;
  }
  out->slope = best;
  out->value =
      bound_of(hist[chosen], point_bound) +
      best * static_cast<double>(static_cast<uint32_t>(hist[newest].time - hist[chosen].time));
  return chosen;
}

double find_shift(double a, double b) {
  double x = a - b / 600.0;
  double y = a + 0.3 - b / 6000.0;
  double m = x < y ? x : y;
  if (debug) printf("find_shift %f %f -> %f\n", a, b, m);
  return m < 0.0 ? 0.0 : m;
}

void apply_constraint(const seg *s) {
  if (debug) printf("loop %f %f\n", s->slope, s->value);
  double l = find_shift(-s->slope, s->value);
  double r = find_shift(s->slope, -s->value);
  if (l < left) left = l;
  if (r < right) right = r;
  if (debug) {
    printf("constraint left:  %f %f \n", l, left);
    printf("constraint right: %f %f \n", r, right);
  }
}

int32_t delta_freq_of(double delta_f) {
  double x = delta_f * 65536.0 + 0.5;
  if (isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);  // toward zero
}

int contemplate(uint32_t time, double skew, double errorbar, int freq) {
  if (debug)
    printf("xontemplate %u %.1f %.1f %d\n", static_cast<unsigned>(time), skew, errorbar, freq);

  hist_entry &h = hist[next_slot];
  h.time = time;
  h.skew = skew;
  h.errorbar = errorbar - min_delay;
  h.freq = freq;
  if (count < HIST) count++;
  if (count < HIST) {
    next_slot = (next_slot + 1) % HIST;
    return freq;
  }
  if (debug) printf("\n");

  const int newest = next_slot;
  const int oldest = (next_slot + 1) % HIST;

  // Every old offset as if today's frequency had been in force since.
  double acc = 0.0;
  for (int i = newest, j = 0; j < HIST; j++) {
    hist_entry &s = hist[i];
    double corrected = s.skew - acc;
    s.max = corrected + s.errorbar;
    s.min = corrected - s.errorbar;
    if (debug)
      printf("hist %d %d %f %f %f\n", i,
             static_cast<int>(static_cast<int32_t>(s.time - hist[newest].time)), acc, s.min, s.max);
    int older = (i + HIST - 1) % HIST;
    acc += static_cast<double>(static_cast<uint32_t>(s.time - hist[older].time)) *
           (static_cast<double>(s.freq) - static_cast<double>(freq)) * (1.0 / 65536.0);
    i = older;
  }

  // Upper chain and the minimum cross line.
  bool minfound = false;
  int nmax = 0;
  double prev = -500.0;
  for (int start = oldest, n = 1; start != newest; n++) {
    seg cand;
    int idx = find_segment(newest, start, BOUND_MAX, BOUND_MAX, false, &maxseg[n]);
    find_segment(newest, start, BOUND_MIN, BOUND_MAX, true, &cand);
    if (cand.slope < maxseg[n].slope && cand.slope > prev &&
        (!minfound || cand.slope < mincross.slope)) {
      mincross = cand;
      minfound = true;
    }
    if (debug) printf("maxseg[%d] = %f *x+ %f\n", n, maxseg[n].slope, maxseg[n].value);
    prev = maxseg[n].slope;
    nmax = n;
    start = idx;
  }
  if (debug && minfound) printf("mincross %f *x+ %f\n", mincross.slope, mincross.value);

  // Lower chain and the maximum cross line.
  bool maxfound = false;
  int nmin = 0;
  prev = 500.0;
  for (int start = oldest, n = 1; start != newest; n++) {
    seg cand;
    int idx = find_segment(newest, start, BOUND_MIN, BOUND_MIN, true, &minseg[n]);
    find_segment(newest, start, BOUND_MAX, BOUND_MIN, false, &cand);
    if (cand.slope > minseg[n].slope && cand.slope < prev &&
        (!maxfound || cand.slope < maxcross.slope)) {
      maxcross = cand;
      maxfound = true;
    }
    if (debug) printf("minseg[%d] = %f *x+ %f\n", n, minseg[n].slope, minseg[n].value);
    prev = minseg[n].slope;
    nmin = n;
    start = idx;
  }

  if (!maxfound) return inconsistent(freq);
  if (debug) printf("maxcross %f *x+ %f\n", maxcross.slope, maxcross.value);
  if (!minfound) return inconsistent(freq);

  // Constraints from the cross lines and the chain segments between them.
  left = 20.0;
  right = 20.0;
  apply_constraint(&mincross);
  bool upper_failed = false;
  int k = 0;
  for (int i = 1; i <= nmax; i++) {
    if (maxseg[i].slope > mincross.slope) {
      k = i;
      break;
    }
    if (maxseg[i].slope > maxcross.slope) upper_failed = true;
  }
  if (k == 0) upper_failed = true;
  if (upper_failed) {
    if (debug) printf("found maxseg vs. save_min inconsistency\n");
  } else {
    for (; k <= nmax && !(maxseg[k].slope > maxcross.slope); k++) apply_constraint(&maxseg[k]);
  }
  apply_constraint(&maxcross);
  bool lower_failed = false;
  k = 0;
  for (int i = 1; i <= nmin; i++) {
    if (minseg[i].slope < maxcross.slope) {
      k = i;
      break;
    }
    if (minseg[i].slope < mincross.slope) lower_failed = true;
  }
  if (k == 0) lower_failed = true;
  if (lower_failed) {
    if (debug) printf("found minseg vs. save_max inconsistency\n");
    return inconsistent(freq);
  }
  for (; k <= nmin && !(minseg[k].slope < mincross.slope); k++) apply_constraint(&minseg[k]);
  if (upper_failed) return inconsistent(freq);

  // find_df
  double df = 0.0;
  int bsn = 0;
  if (left != 0.0 && right != 0.0) {
    df = 0.0;
    bsn = 1;
  } else if (left != 0.0) {
    df = left;
  } else if (right != 0.0) {
    df = -right;
  }
  if (debug) printf("find_df() = %e\n", df);

  // Centre of the box spanned by the two cross lines, and the slope change
  // that would cancel its offset within 600 to 1800 seconds.
  double centre_slope = (mincross.slope + maxcross.slope) / 2.0 + df;
  double centre_value = (mincross.value + maxcross.value) / 2.0;
  double s1 = -centre_value / 600.0 - centre_slope;
  double s2 = -centre_value / 1800.0 - centre_slope;
  double lo = s1 < s2 ? s1 : s2;
  double hi = s1 < s2 ? s2 : s1;
  double shift = 0.0;
  if (lo > 0.0)
    shift = lo;
  else if (hi < 0.0)
    shift = hi;

  double delta_f;
  if (maxcross.value < -1000.0 || mincross.value > 1000.0) {
    delta_f = df;
  } else {
    double w = 1000.0 / ((maxcross.value - mincross.value) + 1000.0 +
                         (maxcross.slope - mincross.slope) * 1200.0);
    if (debug) printf("find_df_center %f %f\n", shift, w);
    delta_f = df + w * shift;
  }

  int32_t delta_freq = delta_freq_of(delta_f);
  if (debug)
    printf("delta_f %f  delta_freq %d  bsn %d\n", delta_f, static_cast<int>(delta_freq), bsn);
  // Only absurd (replayed) inputs leave the int range here: shown saturated.
  int64_t wide = static_cast<int64_t>(freq) - delta_freq;
  int computed_freq = wide > INT32_MAX   ? INT32_MAX
                      : wide < INT32_MIN ? INT32_MIN
                                         : static_cast<int>(wide);
  printf("# box [( %.3f , %.1f ) ", mincross.slope, mincross.value);
  printf(" ( %.3f , %.1f )] ", maxcross.slope, maxcross.value);
  printf(" delta_f %.3f  computed_freq %d\n", delta_f, computed_freq);
  if (computed_freq > FREQ_LIMIT) computed_freq = FREQ_LIMIT;
  if (computed_freq < -FREQ_LIMIT) computed_freq = -FREQ_LIMIT;
  next_slot = (next_slot + 1) % HIST;
  return computed_freq;
}
