// The block-wise evaluator of the log-posterior.
#include "fp_contract.h"

#include "block_evaluator.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "model.h"
#include "vector_math.h"

namespace curesampler {

namespace {

// Chooses between the sparse and the dense sums in baseline_bins() and last_rows(): a single NaN
// or infinity among the coefficients sends both down the dense path. With n of 0 the result is
// true.
bool all_finite(const double* v, int n) {
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(v[k])) return false;
  return true;
}

using blockwise::subject_sums;

}  // namespace

// Sizes every buffer once, stopping at the first failure and returning false. map_.build() has to
// succeed before the chunk table is filled, because the chunk limits are read from the map's index
// arrays.
template <class terms>
bool block_evaluator<terms>::allocate() noexcept {
  const std::size_t nb = static_cast<std::size_t>(d_.nbins);
  const std::size_t nc = static_cast<std::size_t>(d_.number_of_record_cox);
  const std::size_t nt = static_cast<std::size_t>(d_.number_of_record_theta);
  const std::size_t ns = static_cast<std::size_t>(d_.number_of_subject);
  // The current and proposal copies get equal sizes, which is what lets accept() exchange them
  // instead of copying.
  for (phi_part* p : {&phi_, &phi_prop_})
    if (!take(p->cum, nb) || !take(p->eta_last, ns) || !take(p->exp_last, ns))
      return false;
  for (latent_part* l : {&latent_, &latent_prop_})
    if (!take(l->one_minus_surv, nt) || !take(l->log_density, ns)) return false;
  for (cure_part* c : {&cure_, &cure_prop_})
    if (!take(c->theta, nt) || !take(c->log_theta, ns)) return false;
  if (!take(cov_, nc) || !take(cov_prop_, nc) || !take(lin_last_, ns) ||
      !take(lin_last_prop_, ns) || !take(tools_, ns) ||
      !take(tools_prop_, ns) || !take(scratch_, nb) || !points_.allocate(d_) ||
      !map_.build())
    return false;

  // The chunks: fixed runs of subjects, however they are run.
  const std::size_t per =
      chunk_subjects_ == 0 || chunk_subjects_ > ns ? ns : chunk_subjects_;
  // Rounds up, so a short last chunk takes the remainder: 10 subjects with per 4 give (10 + 3) / 4
  // = 3 chunks, covering 0-3, 4-7 and 8-9. Without subjects per is 0, and the test avoids dividing
  // by it.
  const std::size_t nchunk = per == 0 ? 0 : (ns + per - 1) / per;
  if (!take(chunks_, nchunk) || !take(chunk_sum_, nchunk)) return false;
  for (std::size_t c = 0; c < nchunk; ++c) {
    const std::size_t s0 = c * per, s1 = std::min(ns, s0 + per);
    // The map stores exclusive ends, so a range starts where the previous entry ends, or at 0 when
    // there is none. With chunks of one subject, subject_theta {2, 3} and theta_end {1, 4, 5},
    // chunk 1 gets subjects [1, 2), theta records [2, 3) and Cox records [4, 5).
    const std::size_t t0 = s0 == 0 ? 0 : map_.subject_theta[s0 - 1];
    const std::size_t t1 = map_.subject_theta[s1 - 1];
    const std::size_t k0 = t0 == 0 ? 0 : map_.theta_end[t0 - 1];
    // Relies on t1 being at least 1, that is, on a theta record existing by the end of the first
    // chunk.
    const std::size_t k1 = map_.theta_end[t1 - 1];
    chunks_[c] = {s0, s1, t0, t1, k0, k1};
  }
  return true;
}

// Call it after for_chunks() has returned, when each slot of chunk_sum_ has been written.
// Floating-point addition is not associative, so adding in another order could change the last
// bits. Without chunks the total is 0.
template <class terms>
double block_evaluator<terms>::chunk_total() const {
  double total = 0.0;
  for (double v : chunk_sum_) total = total + v;
  return total;
}

// Fills the last-row predictor and its exponential terms for the subjects in [c.s0, c.s1). Chunks
// cover disjoint subject ranges, so they can write to the same out concurrently.
template <class terms>
void block_evaluator<terms>::last_rows(const chunk& c, const double* phi,
                                       bool finite, phi_part& out) const {
  const int np = d_.nsplines_bd;
  double* eta_out = out.eta_last.data();
  double* exp_out = out.exp_last.data();
  if (finite) {
    // A zero entry of sb_bd times a finite coefficient adds an exact zero,
    // which changes no sum but possibly the sign of a zero one, and exp
    // does not see that sign: the sparse sum gives the dense one's result.
    for (std::size_t i = c.s0; i < c.s1; ++i) {
      const double eta = map_.last_rows.dot(i, phi);
      eta_out[i] = eta;
      terms::last_row(eta, exp_out[i]);
    }
    return;
  }
  // 0 x Inf is NaN: every term counts.
  const std::size_t nc = static_cast<std::size_t>(d_.number_of_record_cox);
  for (std::size_t i = c.s0; i < c.s1; ++i) {
    const double eta = linear_row(d_.sb_bd, nc, map_.last_cox(i), np, phi);
    eta_out[i] = eta;
    terms::last_row(eta, exp_out[i]);
  }
}

// What the spline coefficients determine for all subjects at once: the
// binned baseline and the penalty's quadratic form. With finite
// coefficients the bins' predictors skip the zero entries of sbm_bd, as
// last_rows() does, for the bits of the dense sum.
template <class terms>
void block_evaluator<terms>::baseline_bins(const double* phi, bool finite,
                                           phi_part& out) {
  if (finite) {
    const std::size_t nb = static_cast<std::size_t>(d_.nbins);
    // scratch_ is one buffer shared by the whole evaluator, so this method must stay outside the
    // chunk loop; its callers run it just before for_chunks().
    double* binned = scratch_.data();
    map_.bin_rows.dots(phi, binned);
    terms::bin_exp(binned, nb);
    cumulate_bins(d_, binned, out.cum.data());
  } else {
    cumulative_baseline(d_, phi, scratch_.data(), out.cum.data());
  }
  // q is kept without the penalty weight, so refresh() can apply a new pen_bd without touching the
  // coefficients again.
  out.q = quad_form(d_.penalty_bd, d_.rank_penalty, phi);
}

// Rebuilds the likelihood terms when the latent part is already known, which spares the walk over
// the Cox records. subject_sums() must come first: it writes the tools that terms::terms() then
// reads.
template <class terms>
double block_evaluator<terms>::cure_terms(const chunk& c, const latent_part& l,
                                          const cure_part& cp,
                                          std::vector<double>& tools,
                                          const frailty_par& f) const {
  subject_sums(map_, c, l.one_minus_surv.data(), cp.theta.data(),
               tools.data());
  return terms::terms(map_, c, tools.data(), cp.log_theta.data(),
                      l.log_density.data(), f);
}

// The subjects' sums in tools_ do not depend on the frailty parameters, so a frailty proposal
// reads the current ones and writes no buffer.
template <class terms>
double block_evaluator<terms>::frailty_terms(const chunk& c,
                                             const frailty_par& f) const {
  return terms::terms(map_, c, tools_.data(), cure_.log_theta.data(),
                      latent_.log_density.data(), f);
}

// The result for beta is passed into the call for lambda, making one running sum. Every evaluation
// goes through here, so the rounding order is the same for each.
template <class terms>
double block_evaluator<terms>::priors_t5(const double* beta,
                                         const double* lambda) const {
  const double t5 = regression_prior(beta, d_.nbeta, 0.0, d_.sd_cov);
  return regression_prior(lambda, d_.nlambda, t5, d_.sd_cov);
}

// Computes the whole current state from p and must run after allocate() and before any proposal,
// since the eval_ methods reuse what it leaves. Within a chunk, walk() comes last because it reads
// the rows prepared by the three calls before it; it fills latent_ and tools_.
template <class terms>
double block_evaluator<terms>::start(const chain_point& p, double pen) {
  points_.reset(p);
  const chain_point& cur = points_.current();
  frailty_ = frailty_of(cur.frailty1(), cur.frailty2());
  const bool finite = all_finite(cur.phi(), d_.nsplines_bd);
  baseline_bins(cur.phi(), finite, phi_);
  for_chunks([&](const chunk& c, std::size_t i) {
    last_rows(c, cur.phi(), finite, phi_);
    terms::cov_rows(map_, c, cur.lambda(), cov_.data(), lin_last_.data());
    terms::cure_rows(map_, c, cur.beta(), cure_);
    chunk_sum_[i] = terms::walk(map_, c, phi_, cov_.data(), lin_last_.data(),
                                cur.lambda(), cure_, latent_, tools_, frailty_);
  });
  loglik_ = chunk_total();
  t5_ = priors_t5(cur.beta(), cur.lambda());
  tf_[0] = frailty_prior(cur.frailty1(), d_.sd_frailty);
  tf_[1] = frailty_prior(cur.frailty2(), d_.sd_frailty);
  return refresh(pen);
}

// A new pen_bd changes t1_ alone, so no record is visited. Settle a pending proposal first:
// t1_prop_ was computed with the old weight, and a later accept() of a spline or joint proposal
// would bring it back.
template <class terms>
double block_evaluator<terms>::refresh(double pen) {
  pen_ = pen;
  t1_ = penalty_term(phi_.q, pen);
  return log_posterior_sum(loglik_, t1_, t5_, tf_[0], tf_[1]);
}

template <class terms>
double block_evaluator<terms>::propose(mh_block b, const double* x) {
  points_.propose(b, x);
  const double* v = points_.proposal()[b];
  switch (b) {
    case mh_block::phi_bd:
      return eval_phi(v);
    case mh_block::beta:
      return eval_beta(v);
    case mh_block::lambda:
      return eval_lambda(v);
    // Maps frailty1 to index 0 and frailty2 to index 1, which needs the two enumerators to be
    // consecutive and in that order. The block holds one value, hence the dereference.
    default:
      return eval_frailty(static_cast<int>(b) -
                              static_cast<int>(mh_block::frailty1),
                          *v);
  }
}

template <class terms>
double block_evaluator<terms>::propose_joint(const chain_point& p) {
  points_.propose_joint(p);
  return eval_joint(points_.proposal());
}

// New spline coefficients change the baseline, the latent part and the subjects' sums; the
// covariate rows, cure part and frailty are read from the current state. Results go to proposal
// buffers, so a refused proposal needs no undoing.
template <class terms>
double block_evaluator<terms>::eval_phi(const double* phi_prop) {
  const chain_point& cur = points_.current();
  const bool finite = all_finite(phi_prop, d_.nsplines_bd);
  baseline_bins(phi_prop, finite, phi_prop_);
  for_chunks([&](const chunk& c, std::size_t i) {
    last_rows(c, phi_prop, finite, phi_prop_);
    chunk_sum_[i] = terms::walk(map_, c, phi_prop_, cov_.data(),
                                lin_last_.data(), cur.lambda(), cure_,
                                latent_prop_, tools_prop_, frailty_);
  });
  loglik_prop_ = chunk_total();
  t1_prop_ = penalty_term(phi_prop_.q, pen_);
  return log_posterior_sum(loglik_prop_, t1_prop_, t5_, tf_[0], tf_[1]);
}

// The cure coefficients leave the latent part alone, so latent_ is reused and no walk is needed.
// The penalty and frailty priors also carry over.
template <class terms>
double block_evaluator<terms>::eval_beta(const double* beta_prop) {
  for_chunks([&](const chunk& c, std::size_t i) {
    terms::cure_rows(map_, c, beta_prop, cure_prop_);
    chunk_sum_[i] = cure_terms(c, latent_, cure_prop_, tools_prop_, frailty_);
  });
  loglik_prop_ = chunk_total();
  t5_prop_ = priors_t5(beta_prop, points_.current().lambda());
  return log_posterior_sum(loglik_prop_, t1_, t5_prop_, tf_[0], tf_[1]);
}

// The latent-time coefficients enter the walk, so the latent part and sums are recomputed, but on
// the current baseline phi_, whose penalty term t1_ still holds.
template <class terms>
double block_evaluator<terms>::eval_lambda(const double* lambda_prop) {
  for_chunks([&](const chunk& c, std::size_t i) {
    terms::cov_rows(map_, c, lambda_prop, cov_prop_.data(),
                    lin_last_prop_.data());
    chunk_sum_[i] = terms::walk(map_, c, phi_, cov_prop_.data(),
                                lin_last_prop_.data(), lambda_prop, cure_,
                                latent_prop_, tools_prop_, frailty_);
  });
  loglik_prop_ = chunk_total();
  t5_prop_ = priors_t5(points_.current().beta(), lambda_prop);
  return log_posterior_sum(loglik_prop_, t1_, t5_prop_, tf_[0], tf_[1]);
}

template <class terms>
double block_evaluator<terms>::eval_frailty(int k, double v) {
  const chain_point& cur = points_.current();
  double f[2] = {cur.frailty1(), cur.frailty2()};
  // frailty_of() needs both parameters, so the other one keeps its current value.
  f[k] = v;
  frailty_prop_ = frailty_of(f[0], f[1]);
  for_chunks([&](const chunk& c, std::size_t i) {
    chunk_sum_[i] = frailty_terms(c, frailty_prop_);
  });
  loglik_prop_ = chunk_total();
  // Both entries are filled because accept() copies both back. For k = 1 they end as tf_[0] and
  // the prior at v.
  tf_prop_[0] = tf_[0];
  tf_prop_[1] = tf_[1];
  tf_prop_[k] = frailty_prior(v, d_.sd_frailty);
  return log_posterior_sum(loglik_prop_, t1_, t5_, tf_prop_[0], tf_prop_[1]);
}

// Every block at once: the same operations as start(), on the proposal's
// buffers, so the value is that of a full evaluation. A part whose
// parameters the proposal leaves as they are (a ridge move changes only
// some of them) is taken from the current state: computed from the same
// bits, it would be the same. So is the latent part when neither the
// baseline nor the latent-time coefficients move: the walk would give the
// latent distributions and densities it holds, and the subjects' sums and
// terms the very operations of cure_terms().
template <class terms>
double block_evaluator<terms>::eval_joint(const chain_point& p) {
  const chain_point& cur = points_.current();
  // Compares bits, not values: +0 and -0 count as different, so the part is recomputed, while NaNs
  // with identical bits count as equal. The test on n keeps memcmp from being called for an empty
  // block.
  auto same = [](const double* a, const double* b, int n) {
    return n == 0 || std::memcmp(a, b, sizeof(double) * n) == 0;
  };
  const double* phi = p.phi();
  const double* beta = p.beta();
  const double* lambda = p.lambda();
  joint_phi_same_ = same(phi, cur.phi(), d_.nsplines_bd);
  joint_beta_same_ = same(beta, cur.beta(), d_.nbeta);
  joint_lambda_same_ = same(lambda, cur.lambda(), d_.nlambda);
  joint_latent_same_ = joint_phi_same_ && joint_lambda_same_;
  frailty_prop_ = frailty_of(p.frailty1(), p.frailty2());
  const bool finite = all_finite(phi, d_.nsplines_bd);
  if (!joint_phi_same_) baseline_bins(phi, finite, phi_prop_);
  // These may refer to proposal buffers that are not filled yet. Each chunk fills its own rows
  // below before it reads them, so the order inside the loop matters.
  const phi_part& pp = joint_phi_same_ ? phi_ : phi_prop_;
  const cure_part& cp = joint_beta_same_ ? cure_ : cure_prop_;
  const double* cov = joint_lambda_same_ ? cov_.data() : cov_prop_.data();
  const double* lin_last =
      joint_lambda_same_ ? lin_last_.data() : lin_last_prop_.data();
  for_chunks([&](const chunk& c, std::size_t i) {
    if (!joint_phi_same_) last_rows(c, phi, finite, phi_prop_);
    if (!joint_lambda_same_)
      terms::cov_rows(map_, c, lambda, cov_prop_.data(),
                      lin_last_prop_.data());
    if (!joint_beta_same_) terms::cure_rows(map_, c, beta, cure_prop_);
    // Both branches write tools_prop_, which is why accept() swaps the tools after every joint
    // proposal.
    chunk_sum_[i] =
        joint_latent_same_
            ? cure_terms(c, latent_, cp, tools_prop_, frailty_prop_)
            : terms::walk(map_, c, pp, cov, lin_last, lambda, cp,
                          latent_prop_, tools_prop_, frailty_prop_);
  });
  loglik_prop_ = chunk_total();
  t1_prop_ = penalty_term(pp.q, pen_);
  t5_prop_ = priors_t5(beta, lambda);
  tf_prop_[0] = frailty_prior(p.frailty1(), d_.sd_frailty);
  tf_prop_[1] = frailty_prior(p.frailty2(), d_.sd_frailty);
  return log_posterior_sum(loglik_prop_, t1_prop_, t5_prop_, tf_prop_[0],
                           tf_prop_[1]);
}

// What each proposal computed anew is swapped in; the rest stays.
template <class terms>
void block_evaluator<terms>::accept() {
  const int taken = points_.accept();
  // With no proposal pending the state stays untouched.
  if (taken == point_pair::none) return;
  loglik_ = loglik_prop_;
  if (taken == point_pair::joint) {
    // The flags come from the last eval_joint(). Swapping a part it skipped would install buffers
    // left over from an earlier proposal.
    if (!joint_phi_same_) std::swap(phi_, phi_prop_);
    if (!joint_latent_same_) std::swap(latent_, latent_prop_);
    if (!joint_beta_same_) std::swap(cure_, cure_prop_);
    if (!joint_lambda_same_) {
      cov_.swap(cov_prop_);
      lin_last_.swap(lin_last_prop_);
    }
    tools_.swap(tools_prop_);
    frailty_ = frailty_prop_;
    t1_ = t1_prop_;
    t5_ = t5_prop_;
    tf_[0] = tf_prop_[0];
    tf_[1] = tf_prop_[1];
    return;
  }
  // Each case must match what its eval_ method wrote: a missing swap leaves a stale part in the
  // current state, and an extra one brings in old buffer contents.
  switch (static_cast<mh_block>(taken)) {
    case mh_block::phi_bd:
      std::swap(phi_, phi_prop_);
      std::swap(latent_, latent_prop_);
      tools_.swap(tools_prop_);
      t1_ = t1_prop_;
      break;
    case mh_block::beta:
      std::swap(cure_, cure_prop_);
      tools_.swap(tools_prop_);
      t5_ = t5_prop_;
      break;
    case mh_block::lambda:
      cov_.swap(cov_prop_);
      lin_last_.swap(lin_last_prop_);
      std::swap(latent_, latent_prop_);
      tools_.swap(tools_prop_);
      t5_ = t5_prop_;
      break;
    // tools_ is not swapped here, because eval_frailty() never wrote tools_prop_.
    default:  // a frailty parameter
      frailty_ = frailty_prop_;
      tf_[0] = tf_prop_[0];
      tf_[1] = tf_prop_[1];
      break;
  }
}

// The member templates are defined in this source file, so each arithmetic policy needs an
// instantiation here to match its extern declaration in the header.
template class block_evaluator<exact_terms>;
template class block_evaluator<log_space_terms>;

}  // namespace curesampler
