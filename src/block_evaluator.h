// Block-wise evaluation of the log-posterior for the chain drivers: it
// keeps, for the current state, every intermediate quantity that a block
// leaves alone, and recomputes for a proposal only what that block changes.
// Its arithmetic is a policy fixed at compile time, one per contract
// (block_terms.h); block_evaluator.cpp instantiates it for each.
// A driver may cut the subjects into chunks of a fixed size: each chunk's
// subjects are then summed in order, and the chunk sums added in chunk
// order, so that the value does not depend on which thread scores which
// chunk, nor on how many threads there are. The driver says how the chunks
// are run (chunk_runner), so the evaluator knows no thread team.
#ifndef CURESAMPLER_BLOCK_EVALUATOR_H
#define CURESAMPLER_BLOCK_EVALUATOR_H

#include <cstddef>
#include <vector>

#include "block_terms.h"
#include "chain_point.h"
#include "curesampler.h"
#include "model.h"

namespace curesampler {

// Runs body(i) once for each chunk i in 0..n-1, returning when every call
// has returned: made from nothing, in order on the calling thread; by
// over(pool), pool anything with thread_team's for_each, over the pool, in
// any order. Two pointers that the driver hands in, so a run allocates
// nothing. body must not throw.
class chunk_runner {
 public:
  // A chunk's work as the pool sees it.
  struct body {
    void (*fn)(void*, std::size_t);
    void* ctx;
    void operator()(std::size_t i) const { fn(ctx, i); }
  };
  chunk_runner() = default;
  template <class pool_t>
  static chunk_runner over(pool_t& pool) {
    chunk_runner r;
    r.pool_ = &pool;
    r.run_ = [](void* p, std::size_t n, body b) {
      static_cast<pool_t*>(p)->for_each(n, b);
    };
    return r;
  }
  template <class F>
  void operator()(std::size_t n, F& f) const {
    if (run_ == nullptr) {
      for (std::size_t i = 0; i < n; ++i) f(i);
      return;
    }
    run_(pool_, n,
         body{[](void* c, std::size_t i) { (*static_cast<F*>(c))(i); }, &f});
  }

 private:
  void* pool_ = nullptr;
  void (*run_)(void*, std::size_t, body) = nullptr;
};

// The evaluator owns the chain's current point (chain_point.h): a driver
// proposes values for a block, or for all at once, reads the current point
// back, and calls accept() to make the last proposal current.
template <class terms>
class block_evaluator {
 public:
  explicit block_evaluator(const cure_data& d) : d_(d), map_(d) {}
  // Before allocate(): score the subjects in chunks of `chunk_subjects`
  // (0: all in one, as a full evaluation does), run by `run`.
  void use_chunks(std::size_t chunk_subjects, chunk_runner run) {
    chunk_subjects_ = chunk_subjects;
    run_ = run;
  }
  bool allocate() noexcept;
  // The chain at p, pen_bd at pen.
  double start(const chain_point& p, double pen);
  // The current point at a new pen_bd.
  double refresh(double pen);
  // The log-posterior with block b of the current point replaced by x
  // (copied), pen_bd that of the last start() or refresh().
  double propose(mh_block b, const double* x);
  // The same with every block replaced by p's.
  double propose_joint(const chain_point& p);
  // The last proposal and what was computed for it become current. A
  // proposal that is refused is simply replaced by the next one.
  void accept();
  const chain_point& current() const { return points_.current(); }

 private:
  using chunk = blockwise::chunk;
  using phi_part = blockwise::phi_part;
  using latent_part = blockwise::latent_part;
  using cure_part = blockwise::cure_part;

  // Runs f(c, i) for every chunk c, i its index.
  template <class F>
  void for_chunks(F&& f) {
    auto one = [&](std::size_t i) { f(chunks_[i], i); };
    run_(chunks_.size(), one);
  }
  // The chunk sums added in chunk order (to +0, so that one chunk gives its
  // own sum to the bit).
  double chunk_total() const;

  void baseline_bins(const double* phi, bool finite, phi_part& out);
  void last_rows(const chunk& c, const double* phi, bool finite,
                 phi_part& out) const;
  // The subjects' terms for new cure coefficients and frailty f, cp as the
  // contract's cure_rows() left it.
  double cure_terms(const chunk& c, const latent_part& l, const cure_part& cp,
                    std::vector<double>& tools, const frailty_par& f) const;
  double frailty_terms(const chunk& c, const frailty_par& f) const;
  double priors_t5(const double* beta, const double* lambda) const;
  frailty_par frailty_of(double f1, double f2) const {
    return frailty_parameters(f1, f2, d_.frailty);
  }
  double eval_phi(const double* phi);
  double eval_beta(const double* beta);
  double eval_lambda(const double* lambda);
  // Frailty parameter k (0: frailty1, 1: frailty2) at v.
  double eval_frailty(int k, double v);
  double eval_joint(const chain_point& p);

  const cure_data& d_;
  point_pair points_;
  double pen_ = 0.0;

  blockwise::record_map map_;
  std::size_t chunk_subjects_ = 0;
  chunk_runner run_;
  std::vector<chunk> chunks_;
  std::vector<double> chunk_sum_;

  // Current state and the buffers of a proposal.
  phi_part phi_, phi_prop_;
  std::vector<double> cov_, cov_prop_;
  std::vector<double> lin_last_, lin_last_prop_;  // per subject, log space
  cure_part cure_, cure_prop_;
  latent_part latent_, latent_prop_;
  std::vector<double> tools_, tools_prop_;  // per subject
  std::vector<double> scratch_;              // nbins
  frailty_par frailty_{}, frailty_prop_{};
  // Which parts the last joint proposal left unchanged.
  bool joint_phi_same_ = false, joint_beta_same_ = false,
       joint_lambda_same_ = false, joint_latent_same_ = false;
  // The log-likelihood and the prior terms: the penalty's, the
  // coefficients', and one per frailty parameter.
  double loglik_ = 0.0, t1_ = 0.0, t5_ = 0.0, tf_[2] = {0.0, 0.0};
  double loglik_prop_ = 0.0, t1_prop_ = 0.0, t5_prop_ = 0.0,
         tf_prop_[2] = {0.0, 0.0};
};

extern template class block_evaluator<exact_terms>;
extern template class block_evaluator<log_space_terms>;

}  // namespace curesampler

#endif
