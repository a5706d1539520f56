// Clock stepping, the kernel frequency, and the frequency estimator.
#pragma once

#include <stdint.h>
#include <time.h>

#include "ntp.h"

// Debug level and estimator setting shared with the main loop: any non-zero
// debug level prints every step; min_delay (us) is taken off every error bar.
extern int debug;
extern double min_delay;

// Kernel frequency units (adjtimex `freq`) in one part per million.
constexpr double KERNEL_UNITS_PER_PPM = 65536.0;
// Frequency limit of the estimator: +-250 ppm in kernel units.
constexpr int FREQ_LIMIT = 16384000;

// Unix time that a server transmit timestamp stands for (no delay correction).
void clock_target_from(ntp_ts transmit, struct timespec *out);
// 0, or -1 with errno set by the failed call.
int set_clock_from(ntp_ts transmit);
int read_frequency(int *freq);
int set_frequency(int freq);

/**
 * contemplate() - take one offset measurement, estimate the frequency
 * @time:     when it was measured, whole seconds (wrapping 32-bit)
 * @skew:     the measured offset, us
 * @errorbar: its error bar, us (min_delay is taken off)
 * @freq:     the kernel frequency in force when it was measured
 *
 * Keeps the last 16 measurements; from the 16th on every call works out a
 * new frequency and prints its "# box" line (or "# inconsistent").
 * Return: the frequency to use from now on, within +-FREQ_LIMIT; @freq while
 * the history fills or when no clock line fits it.
 */
int contemplate(uint32_t time, double skew, double errorbar, int freq);

/**
 * find_shift() - how far a constraint lets the slope move one way
 * @a: slope term, ppm
 * @b: offset term, us
 *
 * Return: the smaller of a - b/600 and a + 0.3 - b/6000, raised to 0.
 */
double find_shift(double a, double b);

/**
 * delta_freq_of() - a slope change in kernel units, as the estimator rounds
 * @delta_f: ppm
 *
 * Return: delta_f * 65536 + 0.5 truncated toward zero; saturated instead of
 * overflowing, 0 for a NaN.
 */
int32_t delta_freq_of(double delta_f);

// Empties the sample history (the program itself never does).
void estimator_reset();
// Samples stored so far (at most 16).
int estimator_count();
