// Accuracy of the frequency estimator in a closed loop: a simulated clock
// with an unknown frequency error is measured every request interval with
// bounded noise, each estimate is applied as the kernel frequency would
// be, and after every sample the frequency in use is compared with the
// truth. Beside it, what least squares makes of the same samples: the
// slope of a straight line fitted to every sample since the first (each
// measured offset with the corrections applied so far added back, i.e.
// the clock's free-running offset), compared with the truth likewise;
// and the same fit over only the last 16 samples, the ones the estimator
// keeps.
//
// Output, tab-separated on standard output: jitter_us, samples, seconds
// since the first sample, trials, median and 90th-percentile frequency
// error (ppm) of the estimator, the same of least squares over every
// sample, the same of least squares over the last 16; then one line
// "# ns_per_sample <value>".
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

// Running least-squares slope of y (us) against t (s): ppm.
struct LeastSquares {
  double n = 0, st = 0, sy = 0, stt = 0, sty = 0;
  void add(double t, double y) {
    n++;
    st += t;
    sy += y;
    stt += t * t;
    sty += t * y;
  }
  double slope() const {
    double d = n * stt - st * st;
    return n < 2 || d == 0 ? NAN : (n * sty - st * sy) / d;
  }
};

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
  std::vector<std::vector<double>> lsErr(samples, std::vector<double>(trials));
  std::vector<std::vector<double>> lsWinErr(samples, std::vector<double>(trials));
  for (double jitter : kJittersUs) {
    Rng rng{0x5eedu + static_cast<uint64_t>(jitter)};
    for (int t = 0; t < trials; t++) {
      estimator_reset();
      const double drift = (2.0 * rng.uniform() - 1.0) * kDriftMaxPpm;
      double offset = 0.0;     // server minus local, us
      double corrected = 0.0;  // what the applied frequencies have taken off, us
      int freq = 0;
      LeastSquares ls;
      std::vector<double> free(samples);  // free-running offsets, us
      for (int k = 0; k < samples; k++) {
        double measured = offset + (2.0 * rng.uniform() - 1.0) * jitter;
        uint32_t now = kStartS + static_cast<uint32_t>(k * kIntervalS);
        free[k] = measured + corrected;
        ls.add(k * kIntervalS, free[k]);
        lsErr[k][t] = fabs(ls.slope() - drift);
        LeastSquares win;
        for (int i = std::max(0, k + 1 - kWindow); i <= k; i++) win.add(i * kIntervalS, free[i]);
        lsWinErr[k][t] = fabs(win.slope() - drift);
        freq = contemplate(now, measured, min_delay + jitter, freq);
        calls++;
        err[k][t] = fabs(freq / kFreqUnit - drift);
        // A higher kernel frequency makes the local clock gain on the server.
        offset += kIntervalS * (drift - freq / kFreqUnit);
        corrected += kIntervalS * freq / kFreqUnit;
      }
    }
    for (int k = 0; k < samples; k++) {
      fprintf(out, "%.0f\t%d\t%.0f\t%d\t%.6g\t%.6g\t%.6g\t%.6g\t%.6g\t%.6g\n", jitter, k + 1,
              k * kIntervalS, trials, percentile(err[k], 0.5), percentile(err[k], 0.9),
              percentile(lsErr[k], 0.5), percentile(lsErr[k], 0.9), percentile(lsWinErr[k], 0.5),
              percentile(lsWinErr[k], 0.9));
    }
  }
  clock_gettime(CLOCK_MONOTONIC, &t1);
  double ns = (t1.tv_sec - t0.tv_sec) * 1e9 + (t1.tv_nsec - t0.tv_nsec);
  fprintf(out, "# ns_per_sample %.1f\n", ns / static_cast<double>(calls));
  fclose(out);
  return 0;
}
