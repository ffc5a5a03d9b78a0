// Cholesky factor, matrix inverse and the small dense products of the
// sampler, over R's LAPACK.
#include "fp_contract.h"

#define USE_FC_LEN_T
#include <R_ext/Lapack.h>
#ifndef FCONE
#define FCONE
#endif

#include <cstring>

#include "curesampler.h"

namespace curesampler {

int cholesky_factor(double* res, int n, const double* a) {
  if (n < 1) return 0;  // nothing to factor; LAPACK would reject lda = 0
  const std::size_t nn = static_cast<std::size_t>(n);
  std::memcpy(res, a, nn * nn * sizeof(double));
  const char uplo = 'L';
  int info = 0;
  F77_CALL(dpotrf)(&uplo, &n, res, &n, &info FCONE);
  // dpotrf leaves the copy of a's upper triangle in place.
  for (std::size_t j = 1; j < nn; ++j)
    for (std::size_t i = 0; i < j; ++i) res[i + j * nn] = 0.0;
  return info;
}

void mat_vec(const double* l, int n, const double* z, double* t) {
  const std::size_t nn = n > 0 ? static_cast<std::size_t>(n) : 0;
  for (std::size_t k = 0; k < nn; ++k) t[k] = 0.0;
  for (std::size_t j = 0; j < nn; ++j) {
    const double zj = z[j];
    const double* col = l + j * nn;
    for (std::size_t k = 0; k < nn; ++k) t[k] += col[k] * zj;
  }
}

void lt_vec(const double* l, int n, const double* z, double* t) {
  const std::size_t nn = n > 0 ? static_cast<std::size_t>(n) : 0;
  for (std::size_t k = 0; k < nn; ++k) {
    const double* col = l + k * nn;
    double v = 0.0;
    for (std::size_t i = k; i < nn; ++i) v += col[i] * z[i];
    t[k] = v;
  }
}

void lower_solve(const double* l, int n, double* b) {
  const std::size_t nn = n > 0 ? static_cast<std::size_t>(n) : 0;
  for (std::size_t j = 0; j < nn; ++j) {
    b[j] /= l[j + j * nn];
    const double bj = b[j];
    for (std::size_t i = j + 1; i < nn; ++i) b[i] -= l[i + j * nn] * bj;
  }
}

double quad_form(const double* penalty, int r, const double* phi) {
  // q = sum_i phi(i) u(i), u(i) = row i of P times phi(1:r); the order of
  // both sums fixes the bits that the sampler and the log-posterior share.
  double q = 0.0;
  if (r <= 0) return q;
  const std::size_t rr = static_cast<std::size_t>(r);
  for (std::size_t i = 0; i < rr; ++i) {
    double u = 0.0;
    // Row i of P times phi, summed in increasing column order.
    for (std::size_t j = 0; j < rr; ++j) u += penalty[i + j * rr] * phi[j];
    q += phi[i] * u;
  }
  return q;
}

}  // namespace curesampler

// cholesky: lower Cholesky factor L of a (L L' = a), upper triangle zero.
//   res  real(n, n)  out  the factor, column-major
//   n    int         in   order
//   a    real(n, n)  in   symmetric positive definite; only its lower
//                         triangle is read; not modified
// n < 1: nothing is written and LAPACK is not called.
extern "C" void cholesky_(double* res, const int* n, const double* a) {
  curesampler::cholesky_factor(res, *n, a);
}

// Status values of inverse() beside LAPACK's own.
enum { INVERSE_BAD_ORDER = -100, INVERSE_NO_MEMORY = -101 };

// inverse: inverse of a general square matrix through its LU factors.
//   res   real(n, n)  out  the inverse when info is 0
//   n     int         in   order
//   a     real(n, n)  in   not modified
//   info  int         out  LAPACK's status of dgetri (0 success, i > 0 when
//                          U(i, i) is exactly zero); -100 when n < 1 (nothing
//                          written), -101 when the pivot or work arrays could
//                          not be allocated (nothing written)
extern "C" void inverse_(double* res, const int* n, const double* a,
                         int* info) {
  const int nn = *n;
  if (nn < 1) {
    *info = INVERSE_BAD_ORDER;
    return;
  }
  std::vector<int> ipiv;
  std::vector<double> work;
  if (!curesampler::take(ipiv, static_cast<std::size_t>(nn)) ||
      !curesampler::take(work, static_cast<std::size_t>(nn))) {
    *info = INVERSE_NO_MEMORY;
    return;
  }
  const std::size_t sz = static_cast<std::size_t>(nn);
  std::memcpy(res, a, sz * sz * sizeof(double));
  int lwork = nn;
  F77_CALL(dgetrf)(&nn, &nn, res, &nn, ipiv.data(), info);
  // dgetri runs whatever dgetrf reported; its status is the one returned.
  F77_CALL(dgetri)(&nn, res, &nn, ipiv.data(), work.data(), &lwork, info);
}
