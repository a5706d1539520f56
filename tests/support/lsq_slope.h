// Least-squares line fit with the standard error of its slope: the bound
// that the noise of a sample set allows a slope estimate, for tests and
// benchmarks of frequency estimators.
#ifndef APFW_TESTS_SUPPORT_LSQ_SLOPE_H
#define APFW_TESTS_SUPPORT_LSQ_SLOPE_H

#include <math.h>

struct lsq_fit {
  double slope;     // y units per t unit
  double value;     // the line's y at the mean of t
  double slope_se;  // standard error of the slope (NAN below three points)
};

/**
 * lsq_line() - fit y = a + b t by least squares
 * @t: the abscissas (n values; not all equal)
 * @y: the ordinates (n values)
 * @n: number of points, at least 2
 *
 * The slope's standard error is sqrt(s^2 / Sxx), s^2 being the residuals'
 * sum of squares over n - 2 and Sxx the sum of squared deviations of t:
 * the spread of the slope that noise of that size gives over these t.
 * The arrays stay the caller's.
 * Return: the slope, the value at the mean t and the slope's standard error.
 */
inline lsq_fit lsq_line(const double *t, const double *y, int n) {
  double mt = 0.0, my = 0.0;
  for (int i = 0; i < n; i++) {
    mt += t[i];
    my += y[i];
  }
  mt /= n;
  my /= n;
  double sxx = 0.0, sxy = 0.0;
  for (int i = 0; i < n; i++) {
    sxx += (t[i] - mt) * (t[i] - mt);
    sxy += (t[i] - mt) * (y[i] - my);
  }
  lsq_fit f;
  f.slope = sxy / sxx;
  f.value = my;
  double ss = 0.0;
  for (int i = 0; i < n; i++) {
    double r = y[i] - (my + f.slope * (t[i] - mt));
    ss += r * r;
  }
  f.slope_se = n > 2 ? sqrt(ss / (n - 2) / sxx) : NAN;
  return f;
}

#endif  // APFW_TESTS_SUPPORT_LSQ_SLOPE_H
