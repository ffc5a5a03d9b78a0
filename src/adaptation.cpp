// Adaptation of the adaptive driver's proposals: the running covariance,
// the proposal factors, and the package's own Cholesky factor they are
// built from.
#include "fp_contract.h"

#include "adaptation.h"

#include <algorithm>
#include <cmath>

namespace curesampler {

namespace {

// The lower Cholesky factor in place of the lower triangle of the n x n
// block at a (leading dimension ld), by the recursion of reference
// LAPACK's dpotrf2 with its dtrsm and dsyrk loops in their order, which
// its dpotrf runs for orders below its block size of 64: the same bits as
// R's reference LAPACK, from the package's own code.
bool chol_lower(double* a, std::size_t n, std::size_t ld) {
  if (n == 0) return true;
  if (n == 1) {
    if (!(a[0] > 0)) return false;  // NaN too
    a[0] = std::sqrt(a[0]);
    return true;
  }
  const std::size_t n1 = n / 2, n2 = n - n1;
  if (!chol_lower(a, n1, ld)) return false;
  double* a21 = a + n1;
  double* a22 = a + n1 + n1 * ld;
  // A21 := A21 L11^-T, a column of L11 at a time
  for (std::size_t k = 0; k < n1; ++k) {
    const double r = 1.0 / a[k + k * ld];
    for (std::size_t i = 0; i < n2; ++i) a21[i + k * ld] = r * a21[i + k * ld];
    for (std::size_t j = k + 1; j < n1; ++j) {
      const double t = a[j + k * ld];
      if (t == 0) continue;
      for (std::size_t i = 0; i < n2; ++i)
        a21[i + j * ld] = a21[i + j * ld] - t * a21[i + k * ld];
    }
  }
  // A22 := A22 - A21 A21', its lower triangle
  for (std::size_t j = 0; j < n2; ++j) {
    for (std::size_t l = 0; l < n1; ++l) {
      const double x = a21[j + l * ld];
      if (x == 0) continue;
      const double t = -1.0 * x;
      for (std::size_t i = j; i < n2; ++i)
        a22[i + j * ld] = a22[i + j * ld] + t * a21[i + l * ld];
    }
  }
  return chol_lower(a22, n2, ld);
}

// The factor of the k x k proposal covariance c into l; one that is not
// positive definite falls back to the root of its diagonal.
void proposal_factor(const double* c, int k, double* l) {
  if (proposal_cholesky(c, k, l)) return;
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j)
      l[i + j * k] = i == j ? std::sqrt(std::max(c[i + i * k], 1e-12)) : 0.0;
}

}  // namespace

// In the package rather than from LAPACK, so that the proposals do not
// depend on the BLAS and LAPACK R was linked with.
bool proposal_cholesky(const double* a, int n, double* l) {
  const std::size_t nn = n > 0 ? static_cast<std::size_t>(n) : 0;
  for (std::size_t i = 0; i < nn * nn; ++i) {
    if (!std::isfinite(a[i])) return false;
    l[i] = a[i];
  }
  if (!chol_lower(l, nn, nn)) return false;
  for (std::size_t j = 1; j < nn; ++j)
    for (std::size_t i = 0; i < j; ++i) l[i + j * nn] = 0.0;
  return true;
}

void chol_inverse(const double* l, int n, double* inv, double* work) {
  double* li = work;  // L^-1, lower triangular
  std::fill(li, li + static_cast<std::size_t>(n) * n, 0.0);
  for (int j = 0; j < n; ++j) {
    li[j + j * n] = 1.0 / l[j + j * n];
    for (int i = j + 1; i < n; ++i) {
      double s = 0.0;
      for (int k = j; k < i; ++k) s += l[i + k * n] * li[k + j * n];
      li[i + j * n] = -s / l[i + i * n];
    }
  }
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double s = 0.0;
      for (int k = i; k < n; ++k) s += li[k + i * n] * li[k + j * n];
      inv[i + j * n] = s;
      inv[j + i * n] = s;
    }
  }
}

welford_covariance::welford_covariance(int dim)
    : dim_(dim), dd_(static_cast<std::size_t>(dim) * dim), mean_(dim),
      m2_(dd_), dev_(dim), c_(dd_), l_(dd_) {}

void welford_covariance::load(const double* mean, const double* m2,
                              int count) {
  std::copy(mean, mean + dim_, mean_.begin());
  std::copy(m2, m2 + dd_, m2_.begin());
  count_ = count;
}

void welford_covariance::save(double* mean, double* m2, int* count) const {
  std::copy(mean_.begin(), mean_.end(), mean);
  std::copy(m2_.begin(), m2_.end(), m2);
  *count = count_;
}

void welford_covariance::add(const double* x) {
  ++count_;
  const double n = static_cast<double>(count_);
  double* z = dev_.data();
  double* mean = mean_.data();
  double* m2 = m2_.data();
  for (int i = 0; i < dim_; ++i) z[i] = x[i] - mean[i];
  for (int i = 0; i < dim_; ++i) mean[i] += z[i] / n;
  for (int j = 0; j < dim_; ++j)
    for (int i = 0; i < dim_; ++i)
      m2[i + j * static_cast<std::size_t>(dim_)] += z[i] * (x[j] - mean[j]);
}

void welford_covariance::estimate(double* cov) {
  if (count_ < 3) return;
  const int n = dim_;
  double* c = c_.data();
  for (std::size_t i = 0; i < dd_; ++i) c[i] = m2_[i] / (count_ - 1.0);
  for (int i = 0; i < n; ++i) {
    const double v = c[i + i * n];
    if (!(v > 0) || !std::isfinite(v)) {
      for (int j = 0; j < n; ++j) c[i + j * n] = c[j + i * n] = 0.0;
      c[i + i * n] = cov[i + i * n];
    } else {
      c[i + i * n] = v * (1.0 + ridge);
    }
  }
  if (proposal_cholesky(c, n, l_.data())) std::copy(c, c + dd_, cov);
}

void welford_covariance::restart() {
  count_ = 0;
  std::fill(mean_.begin(), mean_.end(), 0.0);
  std::fill(m2_.begin(), m2_.end(), 0.0);
}

proposal_factory::proposal_factory(int dim, const block_span* blocks,
                                   int nblocks)
    : dim_(dim), nblocks_(nblocks), dd_(static_cast<std::size_t>(dim) * dim),
      blocks_(blocks, blocks + nblocks), factors_((nblocks + 2) * dd_),
      lc_(dd_), prec_(dd_), c_(dd_), bp_(dd_), bl_(dd_), bw_(dd_) {}

void proposal_factory::factor(double* cov, double* own) {
  repair(cov);
  chol_inverse(lc_.data(), dim_, prec_.data(), c_.data());
  for (int b = 0; b < nblocks_; ++b)
    factor_block(blocks_[b], cov, factors_.data() + b * dd_);
  factor_joint(cov, factors_.data() + nblocks_ * dd_);
  if (own == nullptr) return;
  repair(own);
  factor_joint(own, factors_.data() + (nblocks_ + 1) * dd_);
}

void proposal_factory::repair(double* cov) {
  const int n = dim_;
  double* lc = lc_.data();
  if (proposal_cholesky(cov, n, lc)) return;
  for (int i = 0; i < n; ++i)
    for (int j = 0; j < n; ++j)
      if (i != j) cov[i + j * n] = 0.0;
  for (int i = 0; i < n; ++i)
    if (!(cov[i + i * n] > 0) || !std::isfinite(cov[i + i * n]))
      cov[i + i * n] = 1e-4;
  proposal_cholesky(cov, n, lc);
}

void proposal_factory::factor_joint(const double* cov, double* l) {
  const int n = dim_;
  if (n == 0) return;
  const double f = 2.38 * 2.38 / n;
  double* c = c_.data();
  for (int i = 0; i < n * n; ++i) c[i] = cov[i] * f;
  proposal_factor(c, n, l);
}

// C_b, the inverse of block b of the precision, from prec_ (the diagonal of
// cov where that block is not positive definite).
void proposal_factory::factor_block(const block_span& b, const double* cov,
                                    double* l) {
  const int n = dim_, o = b.offset, k = b.size;
  if (k == 0) return;
  const double f = 2.38 * 2.38 / k;
  const double* prec = prec_.data();
  double* c = c_.data();
  double* pb = bp_.data();
  double* lb = bl_.data();
  for (int i = 0; i < k; ++i)
    for (int j = 0; j < k; ++j) pb[i + j * k] = prec[(o + i) + (o + j) * n];
  if (!proposal_cholesky(pb, k, lb)) {
    for (int i = 0; i < k; ++i)
      for (int j = 0; j < k; ++j)
        c[i + j * k] = i == j ? cov[(o + i) + (o + i) * n] * f : 0.0;
  } else {
    chol_inverse(lb, k, c, bw_.data());
    for (int i = 0; i < k * k; ++i) c[i] *= f;
  }
  proposal_factor(c, k, l);
}

}  // namespace curesampler
