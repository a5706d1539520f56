/*
 * Feeds report lines to the replay parser and to whole replay runs, and checks the parsed fields,
 * the status and the printed text. The run tests go through replay_text, which puts the shared
 * estimator state in a known condition, serves the text as a stream and captures stdout. The drift
 * test builds its log from a fixed seed, so its input is the same each time.
 */
#include <gtest/gtest.h>
#include <math.h>
#include <stdio.h>
#include <string.h>

#include <string>

#include "chronoset.h"
#include "discipline.h"

namespace {

struct ReplayRun {
  int status;
  std::string out;
};

ReplayRun replay_text(const std::string &text) {
  // The estimator history, debug and min_delay are globals that outlive a test; without this,
  // samples from an earlier log would enter the new run.
  estimator_reset();
  debug = 0;
  min_delay = 800.0;
  FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  EXPECT_NE(in, nullptr);
  // Text still in the stdio buffer would otherwise land in the capture. The flush after the run is
  // the counterpart: it pushes the last replay output into it.
  fflush(stdout);
  testing::internal::CaptureStdout();
  ReplayRun r;
  r.status = run_replay(in);
  fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  fclose(in);
  return r;
}

TEST(Replay, ParseLine) {
  replay_line l;
  ASSERT_EQ(
      replay_parse_line("45290 03723.500     312.4     15.0   -1234.6    930.0  -2621440\n", &l),
      1);
  EXPECT_EQ(l.day, 45290);
  EXPECT_FLOAT_EQ(l.second, 3723.5f);
  EXPECT_FLOAT_EQ(l.elapsed, 312.4f);
  EXPECT_FLOAT_EQ(l.stall, 15.0f);
  EXPECT_DOUBLE_EQ(l.skew, -1234.6);
  EXPECT_FLOAT_EQ(l.dispersion, 930.0f);
  EXPECT_EQ(l.freq, -2621440);
  for (const char *bad : {"", "\n", "45290 03723.500 312.4 15.0 -1234.6 930.0\n",
                          "# box [( -13.333 , -1000.0 )\n", "x 1 2 3 4 5 6\n", "1 nan 2 3 4 5 6\n",
                          "1 inf 2 3 4 5 6\n", "1 -5 2 3 4 5 6\n", "1 1e30 2 3 4 5 6\n"})
    EXPECT_EQ(replay_parse_line(bad, &l), 0) << bad;
}

TEST(Replay, EchoesAndStopsAtABadLine) {
  ReplayRun r = replay_text("1 00010.000 300 10 5 900 0\n1 00070.000 300 10 5 900 0\n");
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.out, "1 00010.000 300 10 5 900 0\n1 00070.000 300 10 5 900 0\n");
  // The middle line has five of the seven fields. The third is valid, so its absence from the
  // output shows that the run ended there.
  r = replay_text("1 00010.000 300 10 5 900 0\n1 00070.000 300 10 5\n1 00130.000 300 10 5 900 0\n");
  EXPECT_EQ(r.status, 2);
  EXPECT_EQ(r.out, "1 00010.000 300 10 5 900 0\n");  // the bad line is not echoed
}

// Report lines of a clock running 30 ppm fast under frequency 0, taken every
// 64 s with a few tens of microseconds of jitter.
std::string drifting_log(int n) {
  std::string s;
  unsigned rnd = 12345;
  for (int i = 0; i < n; i++) {
    uint32_t t = 45000u * 86400u + 100u + 64u * static_cast<uint32_t>(i);
    rnd = rnd * 1103515245u + 12345u;
    double jitter = static_cast<double>((rnd >> 16) % 101) - 50.0;
    double skew = -30.0 * 64.0 * i + jitter;
    char line[100];
    snprintf(line, sizeof line, "%u %.5u.%.3d  %8.1f %8.1f  %8.1f %8.1f %9d\n", t / 86400u,
             t % 86400u, 0, 300.0, 12.0, skew, 900.0, 0);
    s += line;
  }
  return s;
}

TEST(Replay, EstimatorConvergesOnRecordedDrift) {
  ReplayRun r = replay_text(drifting_log(160));
  ASSERT_EQ(r.status, 0);
  // The last computed frequency cancels the 30 ppm (30 * 65536 = 1966080).
  size_t pos = r.out.rfind("computed_freq ");
  ASSERT_NE(pos, std::string::npos) << r.out;
  // Skips the 14 characters of the label, trailing space included; atoll stops at the line end.
  long long f = atoll(r.out.c_str() + pos + 14);
  EXPECT_NEAR(static_cast<double>(f), -1966080.0, 0.5 * 65536) << r.out.substr(r.out.size() - 2000);
}

}  // namespace
