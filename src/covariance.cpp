// Sample covariance of the rows of a matrix (two-pass estimator).
#include "fp_contract.h"

#include "curesampler.h"

// covariance: res(k, l) = sum_j (d(k,j) - mean_k)(d(l,j) - mean_l) / (ncol - 1).
//   nrow  int               in   rows of d: the variables
//   ncol  int               in   columns of d: the observations
//   d     real(nrow, ncol)  in   the data, column-major
//   res   real(nrow, nrow)  out  the covariance matrix; must not overlap d
// nrow <= 0, or no room for the working arrays: nothing is written.
extern "C" void covariance_(const int* nrow, const int* ncol, const double* d,
                            double* res) {
  const int nr = *nrow;
  const int nc = *ncol;
  if (nr <= 0) return;
  const std::size_t r = static_cast<std::size_t>(nr);
  const std::size_t c = nc > 0 ? static_cast<std::size_t>(nc) : 0;
  std::vector<double> dmean, temp;
  if (!curesampler::take(dmean, r) || !curesampler::take(temp, r)) return;
  for (std::size_t i = 0; i < r; ++i) {
    double s = 0.0;
    for (std::size_t j = 0; j < c; ++j) s += d[i + j * r];
    dmean[i] = s / static_cast<double>(nc);
  }
  for (std::size_t k = 0; k < r * r; ++k) res[k] = 0.0;
  // One rank-one update per observation, in observation order: that order
  // fixes the bits, and the result is exactly symmetric.
  for (std::size_t j = 0; j < c; ++j) {
    const double* col = d + j * r;
    for (std::size_t k = 0; k < r; ++k) temp[k] = col[k] - dmean[k];
    for (std::size_t l = 0; l < r; ++l) {
      const double tl = temp[l];
      double* out = res + l * r;
      for (std::size_t k = 0; k < r; ++k) out[k] += temp[k] * tl;
    }
  }
  // ncol - 1 as a (wide) integer, so that ncol = 0 divides by -1.
  const double divisor = static_cast<double>(static_cast<long long>(nc) - 1);
  for (std::size_t k = 0; k < r * r; ++k) res[k] /= divisor;
}
