// The coordinates in which the adaptive driver moves the cure intercept,
// frailty1 and the baseline.
#include "fp_contract.h"

#include "coordinates.h"

#include <cmath>

#include "curesampler.h"

namespace curesampler {

namespace {

// log(expm1(v)) for v > 0, with its digits at both ends: expm1 keeps them
// for small v, and for large v the difference from v is log1p(-exp(-v)),
// where expm1 itself would overflow past 709.
double log_expm1(double v) {
  return v > 1.0 ? v + std::log1p(-std::exp(-v)) : std::log(std::expm1(v));
}

// log(1 + exp(u)), finite wherever the result is.
double log1p_exp(double u) {
  return u > 36.0 ? u + std::log1p(std::exp(-u)) : std::log1p(std::exp(u));
}

// log phi(x) at x = exp(u), for c in (0, 1). Below x = 1e-4 from the series
// phi - 1 = (c - 1) x / 2 (1 + (c - 2) x / 3 (1 + (c - 3) x / 4)), where
// the difference of logs would keep only the digits of its rounding.
double log_phi(double u, double c) {
  const double x = std::exp(u);
  if (x < 1e-4) {
    return std::log1p((c - 1.0) * x / 2.0 *
                      (1.0 + (c - 2.0) * x / 3.0 * (1.0 + (c - 3.0) * x / 4.0)));
  }
  return (log_expm1(c * log1p_exp(u)) - std::log(c)) - u;
}

// r of the frailty's second parameter, clamped as the log-posterior clamps
// it.
double repf2_of(double f2) { return frailty_parameters(0.0, f2, true).repf2; }

}  // namespace

void to_coordinates(const coordinate_map& m, double* x) {
  double* beta = x + m.beta.offset;
  double lt = 0.0;
  for (int j = 0; j < m.beta.size; ++j) lt += m.reference[j] * beta[j];
  const double r = repf2_of(x[m.frailty2]);
  const double omega = x[m.frailty1] + lt;
  const double g = -log_phi(omega - std::log(r), 1.0 - r);
  for (int j = 0; j < m.phi.size; ++j) x[m.phi.offset + j] += g;
  beta[m.intercept] = lt - g;
  x[m.frailty1] = omega;
}

void to_parameters(const coordinate_map& m, const double* y, double* phi,
                   double* beta, double* frailty1) {
  const double* c = y + m.beta.offset;
  const double r = repf2_of(y[m.frailty2]);
  const double omega = y[m.frailty1];
  const double g = -log_phi(omega - std::log(r), 1.0 - r);
  const double lt = c[m.intercept] + g;
  double rest = 0.0;
  for (int j = 0; j < m.beta.size; ++j) {
    if (j == m.intercept) continue;
    beta[j] = c[j];
    rest += m.reference[j] * beta[j];
  }
  beta[m.intercept] = lt - rest;
  for (int j = 0; j < m.phi.size; ++j) phi[j] = y[m.phi.offset + j] - g;
  *frailty1 = omega - lt;
}

}  // namespace curesampler
