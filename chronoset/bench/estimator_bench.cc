// Accuracy of the frequency estimator in a closed loop: a simulated clock
// with an unknown frequency error is measured every request interval with
// bounded noise, each estimate is applied as the kernel frequency would
// be, and after every sample the frequency in use is compared with the
// truth. Beside it, the bound the noise allows: the standard error of a
// least-squares slope over the same samples (the last 16, the estimator's
// window).
//
// Output, tab-separated on standard output: jitter_us, samples, trials,
// median and 90th-percentile frequency error (ppm), the slope standard
// error (ppm); then one line "# ns_per_sample <value>".
// Usage: chronoset_estimator_bench [trials] [samples]
// Not a test; scripts/bench.sh runs it.
#include <fcntl.h>
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <vector>

#include "discipline.h"

namespace {

constexpr double kIntervalS = 600.0;       // default request interval
constexpr double kDriftMaxPpm = 20.0;      // simulated clocks err by up to this
constexpr double kFreqUnit = 65536.0;      // kernel frequency units per ppm
constexpr int kWindow = 16;                // samples the estimator keeps
constexpr uint32_t kStartS = 3913056000u;  // first sample's NTP seconds
const double kJittersUs[] = {50.0, 500.0, 5000.0};

// Small deterministic generator, so every run simulates the same clocks.
struct Rng {
  uint64_t s;
  double uniform() {  // [0, 1)
    s = s * 6364136223846793005ull + 1442695040888963407ull;
    return static_cast<double>(s >> 11) * (1.0 / 9007199254740992.0);
  }
};

// Standard error (ppm) of a least-squares slope over w samples spaced
// kIntervalS apart whose noise is uniform within +-jitter.
double slopeStdErr(int w, double jitter) {
  if (w < 3) return NAN;
  double sigma = jitter / sqrt(3.0);
  double sxx = kIntervalS * kIntervalS * w * (static_cast<double>(w) * w - 1.0) / 12.0;
  return sigma / sqrt(sxx);
}

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  size_t i = static_cast<size_t>(p * (v.size() - 1) + 0.5);
  return v[i];
}

}  // namespace

int main(int argc, char **argv) {
  const int trials = argc > 1 ? atoi(argv[1]) : 200;
  const int samples = argc > 2 ? atoi(argv[2]) : 48;
  if (trials < 1 || samples < 1) {
    fprintf(stderr, "usage: %s [trials] [samples]\n", argv[0]);
    return 2;
  }
  // The estimator prints a line per estimate on standard output; keep the
  // results apart from it.
  int keep = dup(1);
  int null = open("/dev/null", O_WRONLY);
  if (keep < 0 || null < 0 || dup2(null, 1) < 0) return 1;
  FILE *out = fdopen(keep, "w");
  if (!out) return 1;

  long calls = 0;
  struct timespec t0, t1;
  clock_gettime(CLOCK_MONOTONIC, &t0);
  std::vector<std::vector<double>> err(samples, std::vector<double>(trials));
  for (double jitter : kJittersUs) {
    Rng rng{0x5eedu + static_cast<uint64_t>(jitter)};
    for (int t = 0; t < trials; t++) {
      estimator_reset();
      const double drift = (2.0 * rng.uniform() - 1.0) * kDriftMaxPpm;
      double offset = 0.0;  // server minus local, us
      int freq = 0;
      for (int k = 0; k < samples; k++) {
        double measured = offset + (2.0 * rng.uniform() - 1.0) * jitter;
        uint32_t now = kStartS + static_cast<uint32_t>(k * kIntervalS);
        freq = contemplate(now, measured, min_delay + jitter, freq);
        calls++;
        err[k][t] = fabs(freq / kFreqUnit - drift);
        // A higher kernel frequency makes the local clock gain on the server.
        offset += kIntervalS * (drift - freq / kFreqUnit);
      }
    }
    for (int k = 0; k < samples; k++) {
      int w = std::min(k + 1, kWindow);
      fprintf(out, "%.0f\t%d\t%d\t%.6g\t%.6g\t%.6g\n", jitter, k + 1, trials,
              percentile(err[k], 0.5), percentile(err[k], 0.9), slopeStdErr(w, jitter));
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double ns = (t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec);
  fprintf(out, "# ns_per_sample %.1f\n", ns / static_cast<double>(calls));
  fclose(out);
  return 0;
}
