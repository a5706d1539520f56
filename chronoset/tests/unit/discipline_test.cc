#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>

#include <string>

#include "discipline.h"

namespace {

std::string run_captured(int (*fn)(void *), void *arg, int *result) {
  fflush(stdout);
  testing::internal::CaptureStdout();
  *result = fn(arg);
  fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

struct Sample {
  uint32_t time;
  double skew;
  double errorbar;
  int freq;
};

int feed_one(void *p) {
  const Sample *s = static_cast<const Sample *>(p);
  return contemplate(s->time, s->skew, s->errorbar, s->freq);
}

class Estimator : public testing::Test {
 protected:
  void SetUp() override {
    estimator_reset();
    debug = 0;
    min_delay = 800.0;
  }
  // Feeds the samples; returns the last result and the output of the last call.
  int feed(const Sample *s, int n, std::string *last_out, std::string *all_out = nullptr) {
    int r = 0;
    for (int i = 0; i < n; i++) {
      Sample copy = s[i];
      std::string out = run_captured(feed_one, &copy, &r);
      if (all_out) *all_out += out;
      if (last_out) *last_out = out;
    }
    return r;
  }
};

TEST(ClockTarget, FromTransmit) {
  struct timespec ts;
  clock_target_from(ntp_ts{3913056000u, 0x80000000u}, &ts);
  EXPECT_EQ(static_cast<long long>(ts.tv_sec), 1704067200LL);
  EXPECT_EQ(ts.tv_nsec, 500000000L);
  clock_target_from(ntp_ts{0x83AA7E80u, 0xFFFFFFFFu}, &ts);
  EXPECT_EQ(static_cast<long long>(ts.tv_sec), 0LL);
  EXPECT_EQ(ts.tv_nsec, 999999000L);
  // Era 1: NTP seconds 10 after the 2036 wrap.
  clock_target_from(ntp_ts{10u, 0u}, &ts);
  EXPECT_EQ(static_cast<long long>(ts.tv_sec), 2085978506LL);
}

TEST(EstimatorParts, FindShiftAndRounding) {
  debug = 0;
  EXPECT_DOUBLE_EQ(find_shift(1.0, 0.0), 1.0);
  EXPECT_NEAR(find_shift(1.0, 600.0), 0.0, 1e-12);    // min(0, 1.2)
  EXPECT_NEAR(find_shift(1.0, 6000.0), 0.0, 1e-12);   // min(-9, 0.3) < 0 -> 0
  EXPECT_NEAR(find_shift(2.0, -6000.0), 3.3, 1e-12);  // min(12, 3.3)
  EXPECT_EQ(delta_freq_of(-0.00001), 0);              // -0.155 truncates toward zero
  EXPECT_EQ(delta_freq_of(1.0), 65536);
  EXPECT_EQ(delta_freq_of(-1.0), -65535);
  EXPECT_EQ(delta_freq_of(NAN), 0);
  EXPECT_EQ(delta_freq_of(1e30), INT32_MAX);
  EXPECT_EQ(delta_freq_of(-1e30), INT32_MIN);
}

TEST_F(Estimator, FirstFifteenReturnTheirFrequencySilently) {
  Sample s[16];
  for (int i = 0; i < 16; i++) s[i] = {1000u + 10u * static_cast<uint32_t>(i), 0.0, 1800.0, 777};
  std::string out;
  for (int i = 0; i < 15; i++) {
    Sample one = s[i];
    one.freq = 100 + i;
    EXPECT_EQ(feed(&one, 1, &out), 100 + i);
    EXPECT_EQ(out, "");
  }
  EXPECT_EQ(estimator_count(), 15);
  feed(&s[15], 1, &out);
  EXPECT_EQ(out.rfind("# box [", 0), 0u) << out;
}

TEST_F(Estimator, FlatHistoryGivesSymmetricBoxAndNoChange) {
  Sample s[16];
  // Error bar 1800 - min_delay 800 = 1000 us; 16 samples over 150 s.
  for (int i = 0; i < 16; i++) s[i] = {5000u + 10u * static_cast<uint32_t>(i), 0.0, 1800.0, 4242};
  std::string out;
  EXPECT_EQ(feed(s, 16, &out), 4242);
  EXPECT_EQ(
      out,
      "# box [( -13.333 , -1000.0 )  ( 13.333 , 1000.0 )]  delta_f 0.000  computed_freq 4242\n");
}

// A clock running `ppm` fast against the server, measured every `step` s.
void drifting(Sample *s, int n, double ppm, uint32_t step, int freq, double eb) {
  for (int i = 0; i < n; i++) {
    uint32_t t = 100000u + step * static_cast<uint32_t>(i);
    s[i] = {t, -ppm * (t - 100000.0), eb, freq};
  }
}

TEST_F(Estimator, DriftSteersAgainstItAndIsLimited) {
  Sample s[16];
  drifting(s, 16, 20.0, 60, 0, 1000.0);
  std::string out;
  int f = feed(s, 16, &out);
  EXPECT_LT(f, 0) << out;  // a fast clock is slowed down
  EXPECT_GT(f, -40 * 65536) << out;
  estimator_reset();
  // Already near the limit: the printed result exceeds it, the returned one is cut.
  drifting(s, 16, 200.0, 60, -16000000, 1000.0);
  f = feed(s, 16, &out);
  EXPECT_EQ(f, -FREQ_LIMIT) << out;
  long long printed = 0;
  ASSERT_EQ(sscanf(out.c_str() + out.find("computed_freq"), "computed_freq %lld", &printed), 1);
  EXPECT_LT(printed, -FREQ_LIMIT);
  estimator_reset();
  drifting(s, 16, -200.0, 60, 16000000, 1000.0);
  EXPECT_EQ(feed(s, 16, &out), FREQ_LIMIT) << out;
}

TEST_F(Estimator, InconsistentHistoryKeepsFrequencyAndSample) {
  Sample s[17];
  // Offsets jumping far beyond their error bars: no line fits them all.
  for (int i = 0; i < 16; i++)
    s[i] = {2000u + 30u * static_cast<uint32_t>(i), (i % 2) ? 5000.0 : -5000.0, 900.0, 555};
  std::string out;
  EXPECT_EQ(feed(s, 16, &out), 555);
  EXPECT_EQ(out, "# inconsistent\n");
  EXPECT_EQ(estimator_count(), 16);
}

TEST_F(Estimator, OldOffsetsAreCorrectedForFrequencyChanges) {
  // The clock ran 10 ppm fast under frequency 0; from sample 8 on the
  // kernel ran at -10 ppm and the offset stopped growing. Seen at today's
  // frequency the whole history is one flat line, so nothing changes.
  Sample s[16];
  const int f = -10 * 65536;
  double skew = 0.0;
  for (int i = 0; i < 16; i++) {
    uint32_t t = 7000u + 60u * static_cast<uint32_t>(i);
    s[i] = {t, skew, 1800.0, i < 8 ? 0 : f};
    if (i < 7) skew -= 10.0 * 60.0;
  }
  std::string out;
  int got = feed(s, 16, &out);
  EXPECT_NE(out.find("# box"), std::string::npos) << out;
  EXPECT_NEAR(got, f, 0.05 * 65536) << out;
}

TEST_F(Estimator, DebugTraceNamesTheSteps) {
  Sample s[16];
  drifting(s, 16, 5.0, 60, 0, 1500.0);
  debug = 1;
  std::string all;
  feed(s, 16, nullptr, &all);
  debug = 0;
  for (const char *want :
       {"xontemplate 100000 -0.0 1500.0 0\n", "hist ", "maxseg[1] = ", "minseg[1] = ", "mincross ",
        "maxcross ", "loop ", "find_shift ", "constraint left:  ", "find_df() = ", "delta_f "})
    EXPECT_NE(all.find(want), std::string::npos) << want;
}

}  // namespace
