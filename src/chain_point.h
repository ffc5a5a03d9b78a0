// The point of parameter space a chain's evaluator scores against, and the
// proposal it scored last. The evaluator owns both: a driver proposes
// values, reads the current point back, and says accept(); nothing else
// moves an accepted proposal into place.
#ifndef CURESAMPLER_CHAIN_POINT_H
#define CURESAMPLER_CHAIN_POINT_H

#include <algorithm>
#include <cstddef>
#include <vector>

#include "curesampler.h"

namespace curesampler {

// The chain's five Metropolis blocks, in the order of the columns of its
// accept matrix.
enum class mh_block : int { phi_bd, beta, lambda, frailty1, frailty2 };
constexpr int mh_nblocks = 5;

// The parameters as one array per block; a frailty parameter's holds its
// one value.
class chain_point {
 public:
  bool allocate(const cure_data& d) noexcept {
    const int n[mh_nblocks] = {d.nsplines_bd, d.nbeta, d.nlambda, 1, 1};
    for (int b = 0; b < mh_nblocks; ++b)
      if (!take(v_[b], static_cast<std::size_t>(n[b]))) return false;
    return true;
  }
  std::size_t size(mh_block b) const { return v_[index(b)].size(); }
  double* operator[](mh_block b) { return v_[index(b)].data(); }
  const double* operator[](mh_block b) const { return v_[index(b)].data(); }
  const double* phi() const { return (*this)[mh_block::phi_bd]; }
  const double* beta() const { return (*this)[mh_block::beta]; }
  const double* lambda() const { return (*this)[mh_block::lambda]; }
  double frailty1() const { return v_[index(mh_block::frailty1)][0]; }
  double frailty2() const { return v_[index(mh_block::frailty2)][0]; }
  // Block b's values from x, size(b) of them.
  void set(mh_block b, const double* x) {
    std::copy(x, x + size(b), v_[index(b)].begin());
  }
  // Every block from p, of the same sizes.
  void assign(const chain_point& p) {
    for (int b = 0; b < mh_nblocks; ++b)
      std::copy(p.v_[b].begin(), p.v_[b].end(), v_[b].begin());
  }
  void swap(mh_block b, chain_point& other) {
    v_[index(b)].swap(other.v_[index(b)]);
  }

 private:
  static int index(mh_block b) { return static_cast<int>(b); }
  std::vector<double> v_[mh_nblocks];
};

// The current point and the last proposal: one block of the current point
// replaced, or every block at once (a joint proposal).
class point_pair {
 public:
  // What a proposal changed: a block's index, or one of these.
  static constexpr int none = -1;
  static constexpr int joint = mh_nblocks;

  bool allocate(const cure_data& d) noexcept {
    return cur_.allocate(d) && prop_.allocate(d);
  }
  const chain_point& current() const { return cur_; }
  const chain_point& proposal() const { return prop_; }
  // A new current point; no proposal is pending.
  void reset(const chain_point& p) {
    cur_.assign(p);
    pending_ = none;
  }
  // Block b of the current point replaced by x. The proposal's other
  // blocks are not kept up to date: read them from current().
  void propose(mh_block b, const double* x) {
    prop_.set(b, x);
    pending_ = static_cast<int>(b);
  }
  void propose_joint(const chain_point& p) {
    prop_.assign(p);
    pending_ = joint;
  }
  // The pending proposal becomes current; returns what it changed (none
  // when it was taken already). A proposal that is refused is simply
  // replaced by the next one.
  int accept() {
    const int taken = pending_;
    if (taken == joint) {
      for (int b = 0; b < mh_nblocks; ++b)
        cur_.swap(static_cast<mh_block>(b), prop_);
    } else if (taken != none) {
      cur_.swap(static_cast<mh_block>(taken), prop_);
    }
    pending_ = none;
    return taken;
  }

 private:
  chain_point cur_, prop_;
  int pending_ = none;
};

}  // namespace curesampler

#endif
