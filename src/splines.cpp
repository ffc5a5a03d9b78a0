// Cubic B-spline basis on equally spaced knots, and an equally spaced grid.
#include "fp_contract.h"

#include <cmath>

#include "curesampler.h"

// cubicbsplines: every cubic B-spline of the equally spaced knot sequence over
// [xl, xr] cut into ndx pieces, evaluated at the points x.
//   x    real(nx)            in   points
//   nx   int                 in   number of points
//   xl   real                in   left end of the interval
//   xr   real                in   right end of the interval
//   ndx  int                 in   number of equal intervals
//   b    real(nx, ndx + 3)   out  b(i, j) = spline j at x(i), column-major
// ndx < 1, xr <= xl (or not a number), nx <= 0, or no room for the knots:
// nothing is written.
extern "C" void cubicbsplines_(const double* x, const int* nx, const double* xl,
                               const double* xr, const int* ndx, double* b) {
  const int n = *nx;
  const int nd = *ndx;
  if (n <= 0 || nd < 1 || !(*xr > *xl)) return;
  const double dx = (*xr - *xl) / static_cast<double>(nd);
  const std::size_t nknots = static_cast<std::size_t>(nd) + 7;
  const std::size_t nspl = static_cast<std::size_t>(nd) + 3;
  std::vector<double> knots;
  if (!curesampler::take(knots, nknots)) return;
  // Knots by repeated addition: points are classified against these values,
  // not against xl + (k - 4) dx.
  knots[0] = *xl - 3.0 * dx;
  for (std::size_t k = 1; k < nknots; ++k) knots[k] = knots[k - 1] + dx;
  const double divisor = ((6.0 * dx) * dx) * dx;
  // Residues below the single-precision 1e-10 are stored as +0.
  const double tiny = 1.000000013351432e-10;
  const std::size_t ld = static_cast<std::size_t>(n);
  for (std::size_t i = 0; i < ld; ++i) {
    const double xi = x[i];
    for (std::size_t j = 0; j < nspl; ++j) {
      const double* kn = &knots[j];
      double temp = 0.0;
      // Nested: once a point is not beyond a knot, later knots are not looked
      // at (a NaN point fails the first test and leaves temp at 0).
      double cub = xi - kn[0];
      if (cub > 0) {
        temp += (cub * cub) * cub;
        cub = xi - kn[1];
        if (cub > 0) {
          temp -= ((4.0 * cub) * cub) * cub;
          cub = xi - kn[2];
          if (cub > 0) {
            temp += ((6.0 * cub) * cub) * cub;
            cub = xi - kn[3];
            if (cub > 0) {
              temp -= ((4.0 * cub) * cub) * cub;
              cub = xi - kn[4];
              if (cub > 0) temp += (cub * cub) * cub;
            }
          }
        }
      }
      double v = temp / divisor;
      if (std::fabs(v) < tiny) v = 0.0;
      b[i + j * ld] = v;
    }
  }
}

// seq: n values from xl in steps of (xr - xl) / (n - 1), accumulated by
// repeated addition (the last value is not reset to xr).
//   xl, xr  real     in   first value, value the grid steps towards
//   n       int      in   number of values
//   res     real(n)  out  the grid
// n < 1: nothing is written.
extern "C" void seq_(const double* xl, const double* xr, const int* n,
                     double* res) {
  const int nn = *n;
  if (nn < 1) return;
  res[0] = *xl;
  if (nn == 1) return;
  const double dx = (*xr - *xl) / static_cast<double>(nn - 1);
  for (int k = 1; k < nn; ++k) res[k] = res[k - 1] + dx;
}
