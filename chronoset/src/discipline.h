// Clock stepping, the kernel frequency, and the frequency estimator.
#pragma once

#include <stdint.h>
#include <time.h>

#include "ntp.h"

// Debug level and estimator setting shared with the main loop.
extern int debug;
extern double min_delay;

// Frequency limit of the estimator: +-250 ppm in kernel units (ppm * 65536).
constexpr int FREQ_LIMIT = 16384000;

// Unix time that a server transmit timestamp stands for (no delay correction).
void clock_target_from(ntp_ts transmit, struct timespec *out);
// 0, or -1 with errno set by the failed call.
int set_clock_from(ntp_ts transmit);
int read_frequency(int *freq);
int set_frequency(int freq);

enum bound_kind { BOUND_MIN, BOUND_MAX };

struct seg {
  double slope;  // us per s
  double value;  // us, at the time of the newest sample
};

int contemplate(uint32_t time, double skew, double errorbar, int freq);
int find_segment(int newest, int start, bound_kind point_bound, bound_kind anchor_bound,
                 bool want_max, seg *out);
double find_shift(double a, double b);
void apply_constraint(const seg *s);
// delta_f (ppm) to kernel units, rounded as the estimator does; saturates
// instead of overflowing (a NaN gives 0).
int32_t delta_freq_of(double delta_f);

// Empties the sample history (the program itself never does).
void estimator_reset();
// Samples stored so far (at most 16).
int estimator_count();
