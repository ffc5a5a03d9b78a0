// Adaptation of the adaptive driver's proposals, in the pieces the chain
// puts together: the schedule of its epochs, the running covariance of an
// epoch with its regularisation, and the factory of proposal factors from
// a base covariance. None of them draws, so that adapting leaves the order
// of the chain's random draws alone.
#ifndef CURESAMPLER_ADAPTATION_H
#define CURESAMPLER_ADAPTATION_H

#include <cstddef>
#include <vector>

namespace curesampler {

// Lower Cholesky factor of the symmetric positive definite n x n matrix a
// into l (column-major, strict upper triangle cleared): the bits of
// reference LAPACK's dpotrf below order 64, from the package's own loops.
// False when a is not positive definite or not finite.
bool proposal_cholesky(const double* a, int n, double* l);

// The inverse of a symmetric positive definite n x n matrix from its lower
// Cholesky factor l: inv = L^-T L^-1, with n x n of scratch in work.
void chol_inverse(const double* l, int n, double* inv, double* work);

// The epochs over which the covariance is estimated, in the adaptation
// window of sweeps 1..window: they end at window / 2^k (integer division),
// k = K .. 0, window / 2^K the first end at or above first_end (or the
// window itself when it is shorter); each starts where the previous one
// ended, the first half-way to its end, so that the first half of the run
// to date, still travelling, is left out.
class epoch_schedule {
 public:
  static constexpr int first_end = 100;
  explicit epoch_schedule(int window) : window_(window) {
    while ((window >> (shifts_ + 1)) >= first_end) ++shifts_;
    first_start_ = (window >> shifts_) / 2;
  }
  // Sweep m (from 1) adapts.
  bool adapts(int m) const { return m <= window_; }
  // Sweep m's draw goes into the running covariance.
  bool counts(int m) const {
    return window_ > 0 && m > first_start_ && m <= window_;
  }
  // Sweep m ends an epoch.
  bool ends(int m) const {
    if (window_ <= 0 || m > window_) return false;
    for (int k = shifts_; k >= 0; --k)
      if ((window_ >> k) == m) return true;
    return false;
  }

 private:
  int window_ = 0;
  int shifts_ = 0;  // K
  int first_start_ = 0;
};

// The running mean and sums of squared deviations of the draws of one
// epoch (Welford's update), and the covariance they estimate.
class welford_covariance {
 public:
  explicit welford_covariance(int dim);
  void load(const double* mean, const double* m2, int count);
  void save(double* mean, double* m2, int* count) const;
  void add(const double* x);
  // The epoch's covariance, with a ridge of `ridge` times each variance,
  // into cov (dim x dim); a parameter that did not move keeps its variance
  // in cov and no covariance. Fewer than three draws, or an estimate that
  // is still not positive definite, leave cov alone.
  void estimate(double* cov);
  // A new epoch.
  void restart();

  static constexpr double ridge = 1e-6;

 private:
  int dim_;
  std::size_t dd_;
  std::vector<double> mean_, m2_, dev_, c_, l_;
  int count_ = 0;
};

// Entries offset .. offset + size - 1 of the vector of sampled parameters.
struct block_span {
  int offset;
  int size;
};

// Proposal factors from the base covariance cov: for each block, that of
// its conditional covariance given the other parameters (the inverse of its
// block of the precision), and for the joint move that of cov itself, each
// scaled by 2.38^2 over its size; and optionally that of a second joint
// move from another covariance. Sized once; factor() allocates nothing.
class proposal_factory {
 public:
  // The blocks of a dim-vector, copied.
  proposal_factory(int dim, const block_span* blocks, int nblocks);
  // All factors from cov; a cov that is not positive definite is replaced
  // by its diagonal (a variance that is not positive and finite by 1e-4).
  // With own, the second joint move's from own, repaired alike.
  void factor(double* cov, double* own = nullptr);
  // The lower factor of block b, size x size.
  const double* block(int b) const { return factors_.data() + b * dd_; }
  // The lower factor of the joint move, dim x dim.
  const double* joint() const { return block(nblocks_); }
  // The lower factor of the second joint move, dim x dim.
  const double* joint_own() const { return block(nblocks_ + 1); }

 private:
  // cov, or its diagonal where it is not positive definite, and its lower
  // Cholesky factor in lc_.
  void repair(double* cov);
  // The joint factor of cov into l.
  void factor_joint(const double* cov, double* l);
  void factor_block(const block_span& b, const double* cov, double* l);
  int dim_, nblocks_;
  std::size_t dd_;
  std::vector<block_span> blocks_;
  // The blocks' factors, then the joint ones, dd_ apart.
  std::vector<double> factors_;
  std::vector<double> lc_, prec_, c_, bp_, bl_, bw_;
};

}  // namespace curesampler

#endif
