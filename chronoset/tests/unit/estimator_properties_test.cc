// Properties of the frequency estimator over random sample sets with a
// known frequency offset and bounded noise.
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>

#include "discipline.h"
#include "lsq_slope.h"

namespace {

constexpr int SAMPLES = 16;  // one full run of the estimator

// A small generator of our own, the same on every platform.
struct rng {
  uint64_t s;
  uint64_t next() {
    uint64_t z = (s += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  double uniform(double lo, double hi) {
    return lo + (hi - lo) * static_cast<double>(next() >> 11) * (1.0 / 9007199254740992.0);
  }
  int between(int lo, int hi) { return lo + static_cast<int>(next() % (hi - lo + 1)); }
};

struct sample_set {
  uint32_t time[SAMPLES];
  double skew[SAMPLES];
  double errorbar[SAMPLES];  // as handed in, min_delay included
  int freq[SAMPLES];         // in force up to each sample
  double true_slope;         // of the offsets at the newest frequency, ppm
  double noise;              // bound of the noise, us
};

// A clock `ppm` fast, kernel frequency steps (the last one to `last_freq`
// when given), noise within +-noise and error bars that cover it.
sample_set make_set(rng *r, double ppm, double noise, const int *last_freq = nullptr) {
  sample_set s;
  s.noise = noise;
  uint32_t t = static_cast<uint32_t>(r->next());  // anywhere, the 32-bit wrap included
  double off = r->uniform(-2000.0, 2000.0);
  int f = r->between(-100, 100) * 65536;
  for (int i = 0; i < SAMPLES; i++) {
    uint32_t dt = static_cast<uint32_t>(r->between(16, 1024));
    if (r->between(0, 3) == 0) f += r->between(-20, 20) * 65536;
    if (last_freq && i == SAMPLES - 1) f = *last_freq;
    t += dt;
    off += (ppm + f / KERNEL_UNITS_PER_PPM) * dt;
    s.time[i] = t;
    s.freq[i] = f;
    s.skew[i] = -off + r->uniform(-noise, noise);
    s.errorbar[i] = min_delay + noise * r->uniform(1.0, 1.5);
  }
  s.true_slope = -(ppm + f / KERNEL_UNITS_PER_PPM);
  return s;
}

// The offsets seen at the newest frequency, as the estimator corrects them.
lsq_fit fit_of(const sample_set &s) {
  double t[SAMPLES], y[SAMPLES], acc = 0.0;
  const int f_now = s.freq[SAMPLES - 1];
  for (int i = SAMPLES - 1; i >= 0; i--) {
    t[i] = -static_cast<double>(static_cast<uint32_t>(s.time[SAMPLES - 1] - s.time[i]));
    y[i] = s.skew[i] - acc;
    if (i > 0)
      acc += static_cast<double>(static_cast<uint32_t>(s.time[i] - s.time[i - 1])) *
             (s.freq[i] - f_now) / KERNEL_UNITS_PER_PPM;
  }
  return lsq_line(t, y, SAMPLES);
}

struct outcome {
  int result;
  bool box;  // a box line, with its two cross slopes
  double min_slope, max_slope;
  long long printed;  // computed_freq before the limit
};

outcome feed(const sample_set &s) {
  estimator_reset();
  outcome o = {};
  fflush(stdout);
  testing::internal::CaptureStdout();
  for (int i = 0; i < SAMPLES; i++)
    o.result = contemplate(s.time[i], s.skew[i], s.errorbar[i], s.freq[i]);
  fflush(stdout);
  std::string out = testing::internal::GetCapturedStdout();
  double v1, v2, df;
  o.box =
      sscanf(out.c_str(), "# box [( %lf , %lf )  ( %lf , %lf )]  delta_f %lf  computed_freq %lld",
             &o.min_slope, &v1, &o.max_slope, &v2, &df, &o.printed) == 6;
  return o;
}

class EstimatorProperties : public testing::Test {
 protected:
  void SetUp() override {
    debug = 0;
    min_delay = 800.0;
  }
  void TearDown() override { estimator_reset(); }
};

constexpr int SETS = 400;
constexpr double PRINTED_SLOPE_STEP = 0.0005;  // ppm, the box line's rounding

// Offsets whose error bars cover the noise: the true clock line fits them
// all, so a box is found and its cross slopes bracket the true slope.
TEST_F(EstimatorProperties, TrueFrequencyLiesInTheBox) {
  rng r = {1};
  for (int k = 0; k < SETS; k++) {
    double ppm = r.uniform(-200.0, 200.0), noise = r.uniform(1.0, 500.0);
    sample_set s = make_set(&r, ppm, noise);
    outcome o = feed(s);
    ASSERT_TRUE(o.box) << "set " << k;
    EXPECT_LE(o.min_slope - PRINTED_SLOPE_STEP, s.true_slope) << "set " << k;
    EXPECT_GE(o.max_slope + PRINTED_SLOPE_STEP, s.true_slope) << "set " << k;
  }
}

// The box centre is the estimator's idea of the slope. Over the same
// samples it stays within the spread that a least-squares slope has under
// that noise: never more than a few standard errors off, and as close as
// least squares on the whole (root mean square of the errors in standard
// errors about 1).
TEST_F(EstimatorProperties, EstimateWithinTheLeastSquaresBound) {
  rng r = {2};
  double sum_sq = 0.0;
  for (int k = 0; k < SETS; k++) {
    double ppm = r.uniform(-200.0, 200.0), noise = r.uniform(1.0, 500.0);
    sample_set s = make_set(&r, ppm, noise);
    outcome o = feed(s);
    ASSERT_TRUE(o.box) << "set " << k;
    lsq_fit fit = fit_of(s);
    double err = ((o.min_slope + o.max_slope) / 2.0 - s.true_slope) / fit.slope_se;
    EXPECT_LT(fabs(err), 10.0) << "set " << k;
    sum_sq += err * err;
  }
  EXPECT_LT(sqrt(sum_sq / SETS), 1.5);
}

// Whatever the drift, the noise or the frequency already in force, the
// result stays within the limit: the printed frequency cut to it, or the
// frequency in force when no line fits.
TEST_F(EstimatorProperties, NeverBeyondTheFrequencyLimit) {
  rng r = {3};
  int limited = 0, inconsistent = 0;
  for (int k = 0; k < SETS; k++) {
    double ppm = r.uniform(-600.0, 600.0), noise = r.uniform(1.0, 3000.0);
    int at_limit = r.between(-1, 1) * FREQ_LIMIT;
    sample_set s = make_set(&r, ppm, noise, k % 2 ? &at_limit : nullptr);
    if (k % 3 == 0) s.skew[r.between(0, SAMPLES - 1)] += r.uniform(-1e5, 1e5);  // an outlier
    outcome o = feed(s);
    EXPECT_LE(o.result, FREQ_LIMIT) << "set " << k;
    EXPECT_GE(o.result, -FREQ_LIMIT) << "set " << k;
    if (o.box) {
      long long cut = o.printed > FREQ_LIMIT    ? FREQ_LIMIT
                      : o.printed < -FREQ_LIMIT ? -FREQ_LIMIT
                                                : o.printed;
      EXPECT_EQ(o.result, cut) << "set " << k;
      limited += cut != o.printed;
    } else {
      EXPECT_EQ(o.result, s.freq[SAMPLES - 1]) << "set " << k;
      inconsistent++;
    }
  }
  // Both ends were reached.
  EXPECT_GT(limited, 0);
  EXPECT_GT(inconsistent, 0);
}

}  // namespace
