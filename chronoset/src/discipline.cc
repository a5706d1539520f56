// Clock stepping, the kernel frequency, and the frequency estimator.
//
// The estimator keeps the last HISTORY_LEN offset measurements, each with an
// error bar, and looks for the clock lines (offset against time) that pass
// through all of the bars. Old offsets are first corrected for the frequency
// changes made since they were taken, so that every bar speaks of the
// frequency in force now. Along the tops of the bars runs the upper chain,
// each segment the line of smallest slope from one top to a later one; along
// the bottoms runs the lower chain, each segment the line of largest slope.
// From the vertices of the upper chain, the lines of largest slope down to a
// later bottom give mincross, the least slope a fitting line can have; from
// the lower chain, the lines of smallest slope up to a later top give
// maxcross, the greatest. The two span the box of fitting lines; without
// either no line fits, and nothing changes. Each cross line, and each chain
// segment whose slope lies between theirs, limits how far the slope may be
// shifted down (left) or up (right) (find_shift); a shift that only one way
// allows is taken (find_df). On top of it the centre of the box is pulled
// towards zero offset within CENTRE_FAST_S to CENTRE_SLOW_S seconds, the more
// the narrower the box. The slope change, in kernel units, is taken off the
// frequency in force.
#include "discipline.h"

#include <math.h>
#include <stdio.h>
#include <string.h>
#include <sys/timex.h>

int debug;
double min_delay = 800.0;

namespace {

constexpr int HISTORY_LEN = 16;  // samples

// No cross line steeper than this is taken, either way (ppm).
constexpr double CROSS_SLOPE_BOUND_PPM = 500.0;
// The largest shift a constraint may allow either way (ppm).
constexpr double SHIFT_BOUND_PPM = 20.0;
// find_shift: the offset must be undone within SHIFT_FAST_S, or within
// SHIFT_SLOW_S given SHIFT_SLOW_SLACK_PPM more.
constexpr double SHIFT_FAST_S = 600.0;
constexpr double SHIFT_SLOW_S = 6000.0;
constexpr double SHIFT_SLOW_SLACK_PPM = 0.3;
// The box centre's offset is cancelled within CENTRE_FAST_S to CENTRE_SLOW_S.
constexpr double CENTRE_FAST_S = 600.0;
constexpr double CENTRE_SLOW_S = 1800.0;
// A box whose cross lines lie beyond this offset (us) is not pulled.
constexpr double CENTRE_REACH_US = 1000.0;
// The pull's weight: CENTRE_WEIGHT_US / (offset width + CENTRE_WEIGHT_US +
// slope width over CENTRE_WEIGHT_SLOPE_S), 1 for a box of no size.
constexpr double CENTRE_WEIGHT_US = 1000.0;
constexpr double CENTRE_WEIGHT_SLOPE_S = 1200.0;

struct hist_entry {
  uint32_t time;    // s
  double skew;      // measured offset, us
  double errorbar;  // us, less min_delay
  int freq;         // kernel frequency in force when measured
  double min;       // corrected offset - errorbar, us (set on each full run)
  double max;       // corrected offset + errorbar, us
};

// The estimator's state, kept for the life of the process.
struct estimator_state {
  hist_entry hist[HISTORY_LEN];  // a ring
  int next;                      // slot of the next sample
  int count;                     // samples stored, at most HISTORY_LEN
};

estimator_state est;

enum bound_kind { BOUND_MIN, BOUND_MAX };

// A clock line of a full run.
struct seg {
  double slope;  // us per s (ppm)
  double value;  // us, at the time of the newest sample
};

// One chain of a full run: segments numbered from 1, and its cross line.
struct chain {
  seg segs[HISTORY_LEN];
  int len;
  seg cross;  // upper chain: mincross; lower chain: maxcross
  bool found;
};

// The limits on a shift of the slope, down (left) and up (right), in ppm.
struct shift_limits {
  double left;
  double right;
};

int advance(int slot) {
  return (slot + 1) % HISTORY_LEN;
}

double bound_of(const hist_entry &h, bound_kind b) {
  return b == BOUND_MAX ? h.max : h.min;
}

int inconsistent(int freq) {
  printf("# inconsistent\n");
  est.next = advance(est.next);
  return freq;
}

// From the `anchor_bound` of sample `start`, the line to the `point_bound`
// of a later sample up to `newest` with the smallest slope (the largest with
// `want_max`; on equal slopes the earlier point stays, with `want_max` the
// later one wins). `out` gets its slope and its value at the newest sample;
// the result is the index of the chosen point.
int find_segment(int newest, int start, bound_kind point_bound, bound_kind anchor_bound,
                 bool want_max, seg *out) {
  const hist_entry *hist = est.hist;
  double anchor = bound_of(hist[start], anchor_bound);
  int chosen = -1;
  double best = 0.0;
  for (int k = advance(start);; k = advance(k)) {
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

// Every old offset as if `freq` had been in force since it was measured,
// walking back from the newest sample.
void correct_to_present(int newest, int freq) {
  hist_entry *hist = est.hist;
  double acc = 0.0;
  for (int i = newest, j = 0; j < HISTORY_LEN; j++) {
    hist_entry &s = hist[i];
    double corrected = s.skew - acc;
    s.max = corrected + s.errorbar;
    s.min = corrected - s.errorbar;
    if (debug)
      printf("hist %d %d %f %f %f\n", i,
             static_cast<int>(static_cast<int32_t>(s.time - hist[newest].time)), acc, s.min, s.max);
    int older = (i + HISTORY_LEN - 1) % HISTORY_LEN;
    acc += static_cast<double>(static_cast<uint32_t>(s.time - hist[older].time)) *
           (static_cast<double>(s.freq) - static_cast<double>(freq)) * (1.0 / KERNEL_UNITS_PER_PPM);
    i = older;
  }
}

// The upper chain (along the tops, with mincross) or the lower one (along
// the bottoms, with maxcross), from the oldest sample to the newest.
void build_chain(int newest, bool upper, chain *c) {
  const bound_kind edge = upper ? BOUND_MAX : BOUND_MIN;
  const bound_kind across = upper ? BOUND_MIN : BOUND_MAX;
  double prev = upper ? -CROSS_SLOPE_BOUND_PPM : CROSS_SLOPE_BOUND_PPM;
  c->found = false;
  c->len = 0;
  for (int start = advance(newest), n = 1; start != newest; n++) {
    seg &s = c->segs[n];
    seg cand;
    int idx = find_segment(newest, start, edge, edge, !upper, &s);
    find_segment(newest, start, across, edge, upper, &cand);
    bool between = upper ? cand.slope < s.slope && cand.slope > prev
                         : cand.slope > s.slope && cand.slope < prev;
    // The smaller slope wins in both chains.
    if (between && (!c->found || cand.slope < c->cross.slope)) {
      c->cross = cand;
      c->found = true;
    }
    if (debug) printf("%s[%d] = %f *x+ %f\n", upper ? "maxseg" : "minseg", n, s.slope, s.value);
    prev = s.slope;
    c->len = n;
    start = idx;
  }
}

void constrain(shift_limits *lim, const seg *s) {
  if (debug) printf("loop %f %f\n", s->slope, s->value);
  double l = find_shift(-s->slope, s->value);
  double r = find_shift(s->slope, -s->value);
  if (l < lim->left) lim->left = l;
  if (r < lim->right) lim->right = r;
  if (debug) {
    printf("constraint left:  %f %f \n", l, lim->left);
    printf("constraint right: %f %f \n", r, lim->right);
  }
}

// Constrains by the chain's segments from the first whose slope is past
// `from` (above it for the upper chain, below for the lower one) as long as
// they are not past `to`. False when no segment gets past `from`, or one gets
// past `to` first: the chain and the cross lines disagree.
bool constrain_by_chain(shift_limits *lim, const chain &c, bool upper, const seg &from,
                        const seg &to) {
  auto past = [upper](double slope, const seg &line) {
    return upper ? slope > line.slope : slope < line.slope;
  };
  int k = 0;
  bool failed = false;
  for (int i = 1; i <= c.len; i++) {
    if (past(c.segs[i].slope, from)) {
      k = i;
      break;
    }
    if (past(c.segs[i].slope, to)) failed = true;
  }
  if (k == 0 || failed) return false;
  for (; k <= c.len && !past(c.segs[k].slope, to); k++) constrain(lim, &c.segs[k]);
  return true;
}

// The shift that only one way allows, 0 when both or neither do (`bsn` 1
// when both do).
double find_df(const shift_limits &lim, int *bsn) {
  double df = 0.0;
  *bsn = 0;
  if (lim.left != 0.0 && lim.right != 0.0) {
    df = 0.0;
    *bsn = 1;
  } else if (lim.left != 0.0) {
    df = lim.left;
  } else if (lim.right != 0.0) {
    df = -lim.right;
  }
  if (debug) printf("find_df() = %e\n", df);
  return df;
}

// The slope change nearest to 0 that cancels the box centre's offset within
// CENTRE_FAST_S to CENTRE_SLOW_S seconds.
double centre_shift(const seg &mincross, const seg &maxcross, double df) {
  double centre_slope = (mincross.slope + maxcross.slope) / 2.0 + df;
  double centre_value = (mincross.value + maxcross.value) / 2.0;
  double s1 = -centre_value / CENTRE_FAST_S - centre_slope;
  double s2 = -centre_value / CENTRE_SLOW_S - centre_slope;
  double lo = s1 < s2 ? s1 : s2;
  double hi = s1 < s2 ? s2 : s1;
  if (lo > 0.0) return lo;
  if (hi < 0.0) return hi;
  return 0.0;
}

// The slope change to make (ppm): df, and the centre's pull unless the box
// lies out of reach.
double find_delta_f(const seg &mincross, const seg &maxcross, double df) {
  if (maxcross.value < -CENTRE_REACH_US || mincross.value > CENTRE_REACH_US) return df;
  double shift = centre_shift(mincross, maxcross, df);
  double w = CENTRE_WEIGHT_US / ((maxcross.value - mincross.value) + CENTRE_WEIGHT_US +
                                 (maxcross.slope - mincross.slope) * CENTRE_WEIGHT_SLOPE_S);
  if (debug) printf("find_df_center %f %f\n", shift, w);
  return df + w * shift;
}

// freq - delta_freq; only absurd (replayed) inputs leave the int range here:
// shown saturated.
int computed_freq_of(int freq, int32_t delta_freq) {
  int64_t wide = static_cast<int64_t>(freq) - delta_freq;
  return wide > INT32_MAX ? INT32_MAX : wide < INT32_MIN ? INT32_MIN : static_cast<int>(wide);
}

}  // namespace

void clock_target_from(ntp_ts transmit, struct timespec *out) {
  // Modulo 2^32, widened without sign.
  uint64_t secs = static_cast<uint32_t>(transmit.sec - NTP_UNIX_OFFSET);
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
  memset(&est, 0, sizeof est);
}

int estimator_count() {
  return est.count;
}

double find_shift(double a, double b) {
  double x = a - b / SHIFT_FAST_S;
  double y = a + SHIFT_SLOW_SLACK_PPM - b / SHIFT_SLOW_S;
  double m = x < y ? x : y;
  if (debug) printf("find_shift %f %f -> %f\n", a, b, m);
  return m < 0.0 ? 0.0 : m;
}

int32_t delta_freq_of(double delta_f) {
  double x = delta_f * KERNEL_UNITS_PER_PPM + 0.5;
  if (isnan(x)) return 0;
  if (x >= 2147483647.0) return INT32_MAX;
  if (x <= -2147483648.0) return INT32_MIN;
  return static_cast<int32_t>(x);  // toward zero
}

int contemplate(uint32_t time, double skew, double errorbar, int freq) {
  if (debug)
    printf("xontemplate %u %.1f %.1f %d\n", static_cast<unsigned>(time), skew, errorbar, freq);

  hist_entry &h = est.hist[est.next];
  h.time = time;
  h.skew = skew;
  h.errorbar = errorbar - min_delay;
  h.freq = freq;
  if (est.count < HISTORY_LEN) est.count++;
  if (est.count < HISTORY_LEN) {
    est.next = advance(est.next);
    return freq;
  }
  if (debug) printf("\n");

  const int newest = est.next;
  correct_to_present(newest, freq);

  chain upper, lower;
  build_chain(newest, true, &upper);
  const seg &mincross = upper.cross;
  if (debug && upper.found) printf("mincross %f *x+ %f\n", mincross.slope, mincross.value);
  build_chain(newest, false, &lower);
  const seg &maxcross = lower.cross;
  if (!lower.found) return inconsistent(freq);
  if (debug) printf("maxcross %f *x+ %f\n", maxcross.slope, maxcross.value);
  if (!upper.found) return inconsistent(freq);

  shift_limits lim = {SHIFT_BOUND_PPM, SHIFT_BOUND_PPM};
  constrain(&lim, &mincross);
  bool upper_ok = constrain_by_chain(&lim, upper, true, mincross, maxcross);
  if (!upper_ok && debug) printf("found maxseg vs. save_min inconsistency\n");
  constrain(&lim, &maxcross);
  if (!constrain_by_chain(&lim, lower, false, maxcross, mincross)) {
    if (debug) printf("found minseg vs. save_max inconsistency\n");
    return inconsistent(freq);
  }
  if (!upper_ok) return inconsistent(freq);

  int bsn;
  double df = find_df(lim, &bsn);
  double delta_f = find_delta_f(mincross, maxcross, df);
  int32_t delta_freq = delta_freq_of(delta_f);
  if (debug)
    printf("delta_f %f  delta_freq %d  bsn %d\n", delta_f, static_cast<int>(delta_freq), bsn);
  int computed_freq = computed_freq_of(freq, delta_freq);
  printf("# box [( %.3f , %.1f ) ", mincross.slope, mincross.value);
  printf(" ( %.3f , %.1f )] ", maxcross.slope, maxcross.value);
  printf(" delta_f %.3f  computed_freq %d\n", delta_f, computed_freq);
  if (computed_freq > FREQ_LIMIT) computed_freq = FREQ_LIMIT;
  if (computed_freq < -FREQ_LIMIT) computed_freq = -FREQ_LIMIT;
  est.next = advance(est.next);
  return computed_freq;
}
