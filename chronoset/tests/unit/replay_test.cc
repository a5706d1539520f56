/*
 * Replays logs held in memory and compares the status and stdout with what is expected, byte for
 * byte where an output was recorded. replay_text sets the shared globals, captures the run and
 * turns debug off again. read_file supplies recorded logs and outputs, and first_difference
 * narrows a mismatch to one line. A synthetic drifting clock checks the value the estimator
 * settles on, not its exact text.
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

ReplayRun replay_text(const std::string &text, int debug_level = 0) {
  estimator_reset();
  debug = debug_level;
  min_delay = 800.0;
  FILE *in = fmemopen(const_cast<char *>(text.data()), text.size(), "r");
  EXPECT_NE(in, nullptr);
  fflush(stdout);
  testing::internal::CaptureStdout();
  ReplayRun r;
  r.status = run_replay(in);
  fflush(stdout);
  r.out = testing::internal::GetCapturedStdout();
  fclose(in);
  // debug is global: left on, it would still be set for a later test that does not come through
  // here.
  debug = 0;
  return r;
}

// A file that cannot be opened gives an empty string, so the caller has to treat empty as a
// failure.
std::string read_file(const std::string &path) {
  std::string s;
  FILE *f = fopen(path.c_str(), "r");
  if (!f) return s;
  char buf[4096];
  size_t n;
  while ((n = fread(buf, 1, sizeof buf, f)) > 0) s.append(buf, n);
  fclose(f);
  return s;
}

// The first line where two outputs part, with its number.
std::string first_difference(const std::string &got, const std::string &want) {
  size_t i = 0, line = 1;
  while (i < got.size() && i < want.size() && got[i] == want[i]) {
    if (got[i] == '\n') line++;
    i++;
  }
  size_t a = got.rfind('\n', i == 0 ? 0 : i - 1);
  a = a == std::string::npos ? 0 : a + 1;
  return "line " + std::to_string(line) + "\n  got:  " + got.substr(a, got.find('\n', a) - a) +
         "\n  want: " + want.substr(a, want.find('\n', a) - a);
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
    // 45000 * 86400 is 3888000000, which still fits in 32 bits. 160 lines end at second 100 + 64 *
    // 159 = 10276, within the same day.
    uint32_t t = 45000u * 86400u + 100u + 64u * static_cast<uint32_t>(i);
    rnd = rnd * 1103515245u + 12345u;
    double jitter = static_cast<double>((rnd >> 16) % 101) - 50.0;
    // 30 ppm over 64 s is 1920 us, so the skew is near -1920 at i = 1 and -3840 at i = 2, give or
    // take 50.
    double skew = -30.0 * 64.0 * i + jitter;
    char line[100];
    snprintf(line, sizeof line, "%u %.5u.%.3d  %8.1f %8.1f  %8.1f %8.1f %9d\n", t / 86400u,
             t % 86400u, 0, 300.0, 12.0, skew, 900.0, 0);
    s += line;
  }
  return s;
}

// Outputs recorded before the estimator took its present shape (see
// replay_golden/make_logs.py): every step it prints with -d, and every box
// line, stays what it was, byte for byte.
TEST(Replay, ReproducesRecordedOutputs) {
  const std::string dir = CHRONOSET_TEST_DIR "/";
  struct Run {
    const char *log;
    const char *expected;
    int debug;
  } runs[] = {
      {"replay_golden/mixed.log", "replay_golden/mixed.debug.out", 1},
      {"replay_golden/crossed.log", "replay_golden/crossed.debug.out", 1},
      {"replay_golden/ceiling.log", "replay_golden/ceiling.debug.out", 1},
      {"../../examples/sample-report.log", "replay_golden/sample-report.out", 0},
  };
  for (const Run &run : runs) {
    std::string in = read_file(dir + run.log), want = read_file(dir + run.expected);
    ASSERT_FALSE(in.empty() || want.empty()) << run.log;
    ReplayRun r = replay_text(in, run.debug);
    EXPECT_EQ(r.status, 0) << run.log;
    // Compared as a bool so that a failure prints the first differing line and not both whole
    // outputs.
    EXPECT_TRUE(r.out == want) << run.log << ": " << first_difference(r.out, want);
  }
}

TEST(Replay, EstimatorConvergesOnRecordedDrift) {
  ReplayRun r = replay_text(drifting_log(160));
  ASSERT_EQ(r.status, 0);
  // The last computed frequency cancels the 30 ppm (30 * 65536 = 1966080).
  size_t pos = r.out.rfind("computed_freq ");
  ASSERT_NE(pos, std::string::npos) << r.out;
  long long f = atoll(r.out.c_str() + pos + 14);
  // The tolerance is half a ppm, 32768 frequency units.
  EXPECT_NEAR(static_cast<double>(f), -1966080.0, 0.5 * 65536) << r.out.substr(r.out.size() - 2000);
}

}  // namespace
