// Difference penalty matrix D'D and the binomial row its differences use.
#include "fp_contract.h"

#include <limits>

#include "curesampler.h"

namespace {

// Row `order` of Pascal's triangle into res(order + 1), built row by row in
// place; each entry is the same single addition as in the full triangle.
void binomial_row(int order, double* res) {
  res[0] = 1.0;
  res[1] = 1.0;
  for (int i = 2; i <= order; ++i) {
    res[i] = 1.0;
    for (int j = i - 1; j >= 1; --j) res[j] = res[j - 1] + res[j];
  }
}

}  // namespace

// coefbin: binomial coefficients binom(order, k - 1), k = 1 .. order + 1.
//   order  int              in   row of Pascal's triangle
//   res    real(order + 1)  out  the coefficients
// order < 1: nothing is written.
extern "C" void coefbin_(const int* order, double* res) {
  if (*order < 1) return;
  binomial_row(*order, res);
}

// penmat: P = D'D with D the differences of the given order between
// neighbouring coefficients, n = nknots + degree coefficients.
//   nknots, degree  int        in   enter only through n = nknots + degree
//   order           int        in   order of the differences
//   res             real(n,n)  out  the penalty matrix, column-major
// n <= 0, n * n beyond what an int can index (a host's array of res has
// no more elements), order < 1, or no room for working storage: nothing is
// written.
extern "C" void penmat_(const int* nknots, const int* degree, const int* order,
                        double* res) {
  const long long n = static_cast<long long>(*nknots) + *degree;
  const int ord = *order;
  if (n <= 0 || ord < 1) return;
  if (n > std::numeric_limits<int>::max() / n) return;
  const std::size_t nn = static_cast<std::size_t>(n);
  const long long nrow = n > ord ? n - ord : 0;  // rows of D, the rank of P
  std::vector<double> coef;
  if (nrow > 0) {
    if (!curesampler::take(coef, static_cast<std::size_t>(ord) + 1)) return;
    binomial_row(ord, coef.data());
    for (int k = 1; k <= ord; k += 2) coef[k] = -coef[k];  // leading +1
  }
  // D(i, i + k) = coef(k): P(p, q) = sum over the rows i that touch both p
  // and q, i.e. max(p, q) - order <= i <= min(p, q). Every other term is an
  // exact zero, and the entries are whole numbers, so the sum is the full one.
  for (std::size_t q = 0; q < nn; ++q) {
    double* col = res + q * nn;
    for (std::size_t p = 0; p < nn; ++p) {
      const long long hi = static_cast<long long>(p < q ? p : q);
      long long lo = static_cast<long long>(p < q ? q : p) - ord;
      if (lo < 0) lo = 0;
      const long long top = hi < nrow - 1 ? hi : nrow - 1;
      double s = 0.0;
      for (long long i = lo; i <= top; ++i)
        s += coef[static_cast<std::size_t>(static_cast<long long>(p) - i)] *
             coef[static_cast<std::size_t>(static_cast<long long>(q) - i)];
      col[p] = s;
    }
  }
}
