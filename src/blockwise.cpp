// Block-wise evaluation of the log-posterior for the chain driver.
#include "fp_contract.h"

#include "blockwise.h"
#include "model.h"
#include "vector_math.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

namespace curesampler {

namespace {

bool all_finite(const double* v, int n) {
  for (int k = 0; k < n; ++k)
    if (!std::isfinite(v[k])) return false;
  return true;
}

// F = 1 - exp(-h) = -expm1(-h), which keeps its digits however small h is.
struct latent_cdf_of {
  CURESAMPLER_VINLINE void operator()(vmath::vd& f, const vmath::vd& h) const {
    vmath::expm1(f, -h);
    f = -f;
  }
};

// h[i] becomes F of h[i].
CURESAMPLER_CLONES
void latent_cdf_array(double* h, std::size_t n) {
  vmath::apply(h, h, n, latent_cdf_of());
}

// The subjects' log-likelihood terms in log space: u = log z = log1p(s),
// s = tools (repf1 / repf2), and log L = -factor expm1((1 - repf2) u), so
// that neither loses digits where s or the exponent is small. The log1p of
// every subject first and the rest after it: two short chains of
// operations that overlap from one group of four subjects to the next,
// where one long chain would not.
CURESAMPLER_VINLINE void finish_term(vmath::vd& out, const vmath::vd& u,
                                     const vmath::vd& log_theta,
                                     const vmath::vd& log_density,
                                     const vmath::vd& event,
                                     const frailty_par& f) {
  vmath::vd e;
  vmath::expm1(e, (1.0 - f.repf2) * u);
  const vmath::vd ll = -f.factor * e;
  const vmath::vd l1 = ((log_theta + log_density) - u * f.repf2) + ll;
  out = (1.0 - event) * ll + event * l1;
}

CURESAMPLER_CLONES
void log_space_terms(std::size_t n, const double* tools,
                     const double* log_theta, const double* log_density,
                     const double* event, const frailty_par& f_in,
                     double* out) {
  namespace v = vmath;
  const frailty_par f = f_in;  // a copy that the stores cannot alias
  if (f.none) {
    // log L = -tools and log z = 0, as subject_term() takes them.
    for (std::size_t i = 0; i < n; ++i) {
      const double ll = -tools[i];
      const double l1 = ((log_theta[i] + log_density[i]) - 0.0) + ll;
      out[i] = (1.0 - event[i]) * ll + event[i] * l1;
    }
    return;
  }
  const double ratio = f.repf1 / f.repf2;
  const std::size_t whole = n - n % v::lanes, m = n - whole;
  v::vd t, u, lt, ld, ev, y;
  for (std::size_t i = 0; i < whole; i += v::lanes) {
    v::load(t, tools + i);
    v::log1p(u, t * ratio);
    v::store(out + i, u);
  }
  for (std::size_t i = 0; i < whole; i += v::lanes) {
    v::load(u, out + i);
    v::load(lt, log_theta + i);
    v::load(ld, log_density + i);
    v::load(ev, event + i);
    finish_term(y, u, lt, ld, ev, f);
    v::store(out + i, y);
  }
  if (m > 0) {
    v::load_part(t, tools + whole, m, 0.0);
    v::log1p(u, t * ratio);
    v::load_part(lt, log_theta + whole, m, 0.0);
    v::load_part(ld, log_density + whole, m, 0.0);
    v::load_part(ev, event + whole, m, 0.0);
    finish_term(y, u, lt, ld, ev, f);
    v::store_part(out + whole, m, y);
  }
}
}  // namespace

block_evaluator::block_evaluator(const cure_data& d, const double* phi_cur,
                                 const double* beta_cur,
                                 const double* lambda_cur,
                                 const double* frailty1_cur,
                                 const double* frailty2_cur)
    : d_(d), phi_cur_(phi_cur), beta_cur_(beta_cur), lambda_cur_(lambda_cur),
      f1_cur_(frailty1_cur), f2_cur_(frailty2_cur) {}

bool block_evaluator::allocate() noexcept {
  const std::size_t nb = static_cast<std::size_t>(d_.nbins);
  const std::size_t nc = static_cast<std::size_t>(d_.number_of_record_cox);
  const std::size_t nt = static_cast<std::size_t>(d_.number_of_record_theta);
  const std::size_t ns = static_cast<std::size_t>(d_.number_of_subject);
  const std::size_t np = static_cast<std::size_t>(d_.nsplines_bd);
  for (phi_part* p : {&phi_, &phi_prop_})
    if (!take(p->cum, nb) || !take(p->eta_last, ns) || !take(p->exp_last, ns))
      return false;
  for (latent_part* l : {&latent_, &latent_prop_})
    if (!take(l->one_minus_surv, nt) || !take(l->log_density, ns)) return false;
  for (cure_part* c : {&cure_, &cure_prop_})
    if (!take(c->theta, nt) || !take(c->log_theta, ns)) return false;
  if (!take(cov_, nc) || !take(cov_prop_, nc) || !take(lin_last_, ns) ||
      !take(lin_last_prop_, ns) || !take(tools_, ns) ||
      !take(tools_prop_, ns) || !take(scratch_, nb) || !take(theta_end_, nt) ||
      !take(subject_theta_, ns) || !take(event_last_, ns) ||
      !take(last_row_ptr_, ns + 1) || !take(cured_, nt))
    return false;

  // The theta records and subjects as the walk over the records finds them
  // (the layout has passed check_layout, so they tile the records in order).
  const continues_theta_record in_record{d_.begin, nc};
  std::size_t k = 0, t = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    const std::size_t subject_end =
        k + static_cast<std::size_t>(d_.number_of_measurement_psubject[i]);
    while (k < subject_end) {
      ++k;
      while (in_record(k)) ++k;
      cured_[t] = cured_record(d_, k - 1);
      theta_end_[t++] = static_cast<int>(k);
    }
    subject_theta_[i] = static_cast<int>(t);
    event_last_[i] = d_.event[k - 1];
  }

  std::size_t nnz = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    const std::size_t last =
        static_cast<std::size_t>(theta_end_[subject_theta_[i] - 1]) - 1;
    for (std::size_t j = 0; j < np; ++j)
      if (d_.sb_bd[last + j * nc] != 0) ++nnz;
  }
  if (!take(last_col_, nnz) || !take(last_val_, nnz)) return false;
  nnz = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    last_row_ptr_[i] = static_cast<int>(nnz);
    const std::size_t last =
        static_cast<std::size_t>(theta_end_[subject_theta_[i] - 1]) - 1;
    for (std::size_t j = 0; j < np; ++j) {
      const double v = d_.sb_bd[last + j * nc];
      if (v != 0) {
        last_col_[nnz] = static_cast<int>(j);
        last_val_[nnz++] = v;
      }
    }
  }
  last_row_ptr_[ns] = static_cast<int>(nnz);

  // The chunks: fixed runs of subjects, whatever the team.
  const std::size_t per =
      chunk_subjects_ == 0 || chunk_subjects_ > ns ? ns : chunk_subjects_;
  const std::size_t nchunk = per == 0 ? 0 : (ns + per - 1) / per;
  if (!take(chunks_, nchunk) || !take(chunk_sum_, nchunk)) return false;
  for (std::size_t c = 0; c < nchunk; ++c) {
    const std::size_t s0 = c * per, s1 = std::min(ns, s0 + per);
    const std::size_t t0 = s0 == 0 ? 0 : subject_theta_[s0 - 1];
    const std::size_t t1 = subject_theta_[s1 - 1];
    const std::size_t k0 = t0 == 0 ? 0 : theta_end_[t0 - 1];
    const std::size_t k1 = theta_end_[t1 - 1];
    chunks_[c] = {s0, s1, t0, t1, k0, k1};
  }
  return true;
}

double block_evaluator::chunk_total() const {
  double total = 0.0;
  for (double v : chunk_sum_) total = total + v;
  return total;
}

void block_evaluator::exp_last_rows(const chunk& c, const double* phi,
                                    bool finite, double* eta_out,
                                    double* out) const {
  const int np = d_.nsplines_bd;
  if (finite) {
    // A zero entry of sb_bd times a finite coefficient adds an exact zero,
    // which changes no sum but possibly the sign of a zero one, and exp
    // does not see that sign: the sparse sum gives the dense one's result.
    for (std::size_t i = c.s0; i < c.s1; ++i) {
      double eta = 0.0;
      for (int p = last_row_ptr_[i]; p < last_row_ptr_[i + 1]; ++p)
        eta += last_val_[p] * phi[last_col_[p]];
      eta_out[i] = eta;
      if (!log_space_) out[i] = std::exp(eta);
    }
    return;
  }
  // 0 x Inf is NaN: every term counts.
  const std::size_t nc = static_cast<std::size_t>(d_.number_of_record_cox);
  for (std::size_t i = c.s0; i < c.s1; ++i) {
    const std::size_t last =
        static_cast<std::size_t>(theta_end_[subject_theta_[i] - 1]) - 1;
    const double eta = linear_row(d_.sb_bd, nc, last, np, phi);
    eta_out[i] = eta;
    if (!log_space_) out[i] = std::exp(eta);
  }
}

// What the spline coefficients determine for all subjects at once: the
// binned baseline and the penalty's quadratic form.
void block_evaluator::baseline_bins(const double* phi, phi_part& out) {
  cumulative_baseline(d_, phi, scratch_.data(), out.cum.data());
  out.q = quad_form(d_.penalty_bd, d_.rank_penalty, phi);
}

double block_evaluator::walk(const chunk& c, const phi_part& p,
                             const double* cov, const double* lin_last,
                             const double* lambda, const cure_part& cp,
                             latent_part& out, std::vector<double>& tools,
                             const frailty_par& f) const {
  if (log_space_) return walk_log_space(c, p, cov, lin_last, cp, out, tools, f);
  const double* cum = p.cum.data();
  const double* theta = cp.theta.data();
  double* oms = out.one_minus_surv.data();
  std::size_t t = c.t0;
  std::size_t k = c.k0;
  double loglik = 0.0;
  for (std::size_t i = c.s0; i < c.s1; ++i) {
    const std::size_t tend = static_cast<std::size_t>(subject_theta_[i]);
    double surv = 0.0;
    double h = 0.0;
    double s = 0.0;
    for (; t < tend; ++t) {
      const std::size_t end = static_cast<std::size_t>(theta_end_[t]);
      h = theta_record_hazard(cum, cov, d_.upto, k,
                              [end](std::size_t r) { return r < end; }, &k);
      if (cured_[t]) h = HUGE_VAL;
      surv = std::exp(-h);
      oms[t] = latent_cdf(h, surv);
      s = s + oms[t] * theta[t];
    }
    tools[i] = s;
    const std::size_t last = k - 1;
    // t is one past the subject's last theta record
    out.log_density[i] =
        cured_[t - 1] ? log_density_min
                      : last_record_log_density(d_, last, surv, h,
                                                p.eta_last[i], p.exp_last[i],
                                                cov, lambda);
    loglik = loglik + subject_term(s, cp.log_theta[i], out.log_density[i],
                                   event_last_[i], f);
  }
  return loglik;
}

// The same walk in passes: the hazards of the chunk's theta records and the
// log densities, then F of every record at once, then the sums over each
// subject's records, then the subjects' terms.
double block_evaluator::walk_log_space(const chunk& c, const phi_part& p,
                                       const double* cov,
                                       const double* lin_last,
                                       const cure_part& cp, latent_part& out,
                                       std::vector<double>& tools,
                                       const frailty_par& f) const {
  const double* cum = p.cum.data();
  const double* theta = cp.theta.data();
  double* oms = out.one_minus_surv.data();
  std::size_t t = c.t0;
  std::size_t k = c.k0;
  for (std::size_t i = c.s0; i < c.s1; ++i) {
    const std::size_t tend = static_cast<std::size_t>(subject_theta_[i]);
    double h = 0.0;
    for (; t < tend; ++t) {
      const std::size_t end = static_cast<std::size_t>(theta_end_[t]);
      h = theta_record_hazard(cum, cov, d_.upto, k,
                              [end](std::size_t r) { return r < end; }, &k);
      // Beyond the cure threshold H is infinite, so that F is exactly 1.
      oms[t] = cured_[t] ? HUGE_VAL : h;
    }
    // The log hazard at the last record, as last_record_log_hazard() sums it.
    out.log_density[i] =
        cured_[t - 1]
            ? log_density_min
            : log_latent_density_direct(p.eta_last[i] + lin_last[i], h);
  }
  latent_cdf_array(oms + c.t0, c.t1 - c.t0);
  subject_sums(c, oms, theta, tools.data());
  return terms_sum(c, tools.data(), cp.log_theta.data(),
                   out.log_density.data(), f);
}

void block_evaluator::subject_sums(const chunk& c, const double* oms,
                                   const double* theta, double* tools) const {
  std::size_t t = c.t0;
  for (std::size_t i = c.s0; i < c.s1; ++i) {
    const std::size_t tend = static_cast<std::size_t>(subject_theta_[i]);
    double s = 0.0;
    for (; t < tend; ++t) s = s + oms[t] * theta[t];
    tools[i] = s;
  }
}

double block_evaluator::terms_sum(const chunk& c, const double* tools,
                                  const double* log_theta,
                                  const double* log_density,
                                  const frailty_par& f) const {
  double loglik = 0.0;
  if (!log_space_) {
    for (std::size_t i = c.s0; i < c.s1; ++i)
      loglik = loglik + subject_term(tools[i], log_theta[i], log_density[i],
                                     event_last_[i], f);
    return loglik;
  }
  // The terms of up to `block` subjects at a time in a buffer that stays in
  // the cache, added in subject order.
  constexpr std::size_t block = 256;
  double out[block];
  for (std::size_t i0 = c.s0; i0 < c.s1; i0 += block) {
    const std::size_t n = std::min(block, c.s1 - i0);
    log_space_terms(n, tools + i0, log_theta + i0, log_density + i0,
                    event_last_.data() + i0, f, out);
    for (std::size_t i = 0; i < n; ++i) loglik = loglik + out[i];
  }
  return loglik;
}

// The subjects' terms for new cure coefficients, cp as compute_cure() left
// it.
double block_evaluator::cure_terms(const chunk& c, const latent_part& l,
                                   const cure_part& cp,
                                   std::vector<double>& tools) const {
  subject_sums(c, l.one_minus_surv.data(), cp.theta.data(), tools.data());
  return terms_sum(c, tools.data(), cp.log_theta.data(), l.log_density.data(),
                   frailty_);
}

double block_evaluator::frailty_terms(const chunk& c,
                                      const frailty_par& f) const {
  return terms_sum(c, tools_.data(), cure_.log_theta.data(),
                   latent_.log_density.data(), f);
}

double block_evaluator::priors_t5(const double* beta,
                                  const double* lambda) const {
  const double t5 = regression_prior(beta, d_.nbeta, 0.0, d_.sd_cov);
  return regression_prior(lambda, d_.nlambda, t5, d_.sd_cov);
}

void block_evaluator::compute_cure(const chunk& c, const double* beta,
                                   cure_part& out) const {
  const std::size_t nt = static_cast<std::size_t>(d_.number_of_record_theta);
  double* theta = out.theta.data();
  if (log_space_) {
    // log theta of each last record is its linear predictor, summed as
    // linear_row() sums it.
    linear_rows(d_.x, nt, c.t0, c.t1, d_.nbeta, beta, theta);
    for (std::size_t i = c.s0; i < c.s1; ++i)
      out.log_theta[i] = theta[static_cast<std::size_t>(subject_theta_[i]) - 1];
    exp_array(theta + c.t0, theta + c.t0, c.t1 - c.t0);
    return;
  }
  exp_linear_rows(d_.x, nt, c.t0, c.t1, d_.nbeta, beta, theta);
  for (std::size_t i = c.s0; i < c.s1; ++i)
    out.log_theta[i] =
        std::log(theta[static_cast<std::size_t>(subject_theta_[i]) - 1]);
}

void block_evaluator::cov_rows(const chunk& c, const double* lambda,
                               double* cov, double* lin_last) const {
  const std::size_t nc = static_cast<std::size_t>(d_.number_of_record_cox);
  if (log_space_) {
    linear_rows(d_.w, nc, c.k0, c.k1, d_.nlambda, lambda, cov);
    for (std::size_t i = c.s0; i < c.s1; ++i)
      lin_last[i] = cov[static_cast<std::size_t>(
                            theta_end_[subject_theta_[i] - 1]) - 1];
    exp_array(cov + c.k0, cov + c.k0, c.k1 - c.k0);
  } else {
    exp_linear_rows(d_.w, nc, c.k0, c.k1, d_.nlambda, lambda, cov);
  }
}

double block_evaluator::start(double pen) {
  frailty_ = frailty_of(*f1_cur_, *f2_cur_);
  baseline_bins(phi_cur_, phi_);
  const bool finite = all_finite(phi_cur_, d_.nsplines_bd);
  for_chunks([&](const chunk& c, std::size_t i) {
    exp_last_rows(c, phi_cur_, finite, phi_.eta_last.data(),
                  phi_.exp_last.data());
    cov_rows(c, lambda_cur_, cov_.data(), lin_last_.data());
    compute_cure(c, beta_cur_, cure_);
    chunk_sum_[i] = walk(c, phi_, cov_.data(), lin_last_.data(), lambda_cur_,
                         cure_, latent_, tools_, frailty_);
  });
  loglik_ = chunk_total();
  t5_ = priors_t5(beta_cur_, lambda_cur_);
  t6_ = frailty_prior(*f1_cur_, d_.sd_frailty);
  t7_ = frailty_prior(*f2_cur_, d_.sd_frailty);
  return refresh(pen);
}

double block_evaluator::refresh(double pen) {
  t1_ = penalty_term(phi_.q, pen);
  return log_posterior_sum(loglik_, t1_, t5_, t6_, t7_);
}

double block_evaluator::eval_phi(const double* phi_prop, double pen) {
  baseline_bins(phi_prop, phi_prop_);
  const bool finite = all_finite(phi_prop, d_.nsplines_bd);
  for_chunks([&](const chunk& c, std::size_t i) {
    exp_last_rows(c, phi_prop, finite, phi_prop_.eta_last.data(),
                  phi_prop_.exp_last.data());
    chunk_sum_[i] = walk(c, phi_prop_, cov_.data(), lin_last_.data(),
                         lambda_cur_, cure_, latent_prop_, tools_prop_,
                         frailty_);
  });
  loglik_prop_ = chunk_total();
  t1_prop_ = penalty_term(phi_prop_.q, pen);
  return log_posterior_sum(loglik_prop_, t1_prop_, t5_, t6_, t7_);
}

double block_evaluator::eval_beta(const double* beta_prop) {
  for_chunks([&](const chunk& c, std::size_t i) {
    compute_cure(c, beta_prop, cure_prop_);
    chunk_sum_[i] = cure_terms(c, latent_, cure_prop_, tools_prop_);
  });
  loglik_prop_ = chunk_total();
  t5_prop_ = priors_t5(beta_prop, lambda_cur_);
  return log_posterior_sum(loglik_prop_, t1_, t5_prop_, t6_, t7_);
}

double block_evaluator::eval_lambda(const double* lambda_prop) {
  for_chunks([&](const chunk& c, std::size_t i) {
    cov_rows(c, lambda_prop, cov_prop_.data(), lin_last_prop_.data());
    chunk_sum_[i] = walk(c, phi_, cov_prop_.data(), lin_last_prop_.data(),
                         lambda_prop, cure_, latent_prop_, tools_prop_,
                         frailty_);
  });
  loglik_prop_ = chunk_total();
  t5_prop_ = priors_t5(beta_cur_, lambda_prop);
  return log_posterior_sum(loglik_prop_, t1_, t5_prop_, t6_, t7_);
}

double block_evaluator::eval_frailty1(double f1) {
  frailty_prop_ = frailty_of(f1, *f2_cur_);
  for_chunks([&](const chunk& c, std::size_t i) {
    chunk_sum_[i] = frailty_terms(c, frailty_prop_);
  });
  loglik_prop_ = chunk_total();
  t6_prop_ = frailty_prior(f1, d_.sd_frailty);
  return log_posterior_sum(loglik_prop_, t1_, t5_, t6_prop_, t7_);
}

double block_evaluator::eval_frailty2(double f2) {
  frailty_prop_ = frailty_of(*f1_cur_, f2);
  for_chunks([&](const chunk& c, std::size_t i) {
    chunk_sum_[i] = frailty_terms(c, frailty_prop_);
  });
  loglik_prop_ = chunk_total();
  t7_prop_ = frailty_prior(f2, d_.sd_frailty);
  return log_posterior_sum(loglik_prop_, t1_, t5_, t6_, t7_prop_);
}

// Every block at once: the same operations as start(), on the proposal's
// buffers, so the value is that of a full evaluation. A part whose
// parameters the proposal leaves as they are (a ridge move changes only
// some of them) is taken from the current state: computed from the same
// bits, it would be the same.
double block_evaluator::eval_joint(const double* phi, const double* beta,
                                   const double* lambda, double f1, double f2,
                                   double pen) {
  auto same = [](const double* a, const double* b, int n) {
    return n == 0 || std::memcmp(a, b, sizeof(double) * n) == 0;
  };
  joint_phi_same_ = same(phi, phi_cur_, d_.nsplines_bd);
  joint_beta_same_ = same(beta, beta_cur_, d_.nbeta);
  joint_lambda_same_ = same(lambda, lambda_cur_, d_.nlambda);
  frailty_prop_ = frailty_of(f1, f2);
  const bool finite = all_finite(phi, d_.nsplines_bd);
  if (!joint_phi_same_) baseline_bins(phi, phi_prop_);
  const phi_part& pp = joint_phi_same_ ? phi_ : phi_prop_;
  const cure_part& cp = joint_beta_same_ ? cure_ : cure_prop_;
  const double* cov = joint_lambda_same_ ? cov_.data() : cov_prop_.data();
  const double* lin_last =
      joint_lambda_same_ ? lin_last_.data() : lin_last_prop_.data();
  for_chunks([&](const chunk& c, std::size_t i) {
    if (!joint_phi_same_)
      exp_last_rows(c, phi, finite, phi_prop_.eta_last.data(),
                    phi_prop_.exp_last.data());
    if (!joint_lambda_same_)
      cov_rows(c, lambda, cov_prop_.data(), lin_last_prop_.data());
    if (!joint_beta_same_) compute_cure(c, beta, cure_prop_);
    chunk_sum_[i] = walk(c, pp, cov, lin_last, lambda, cp, latent_prop_,
                         tools_prop_, frailty_prop_);
  });
  loglik_prop_ = chunk_total();
  t1_prop_ = penalty_term(pp.q, pen);
  t5_prop_ = priors_t5(beta, lambda);
  t6_prop_ = frailty_prior(f1, d_.sd_frailty);
  t7_prop_ = frailty_prior(f2, d_.sd_frailty);
  return log_posterior_sum(loglik_prop_, t1_prop_, t5_prop_, t6_prop_,
                           t7_prop_);
}

void block_evaluator::keep_joint() {
  loglik_ = loglik_prop_;
  if (!joint_phi_same_) std::swap(phi_, phi_prop_);
  std::swap(latent_, latent_prop_);
  if (!joint_beta_same_) std::swap(cure_, cure_prop_);
  if (!joint_lambda_same_) {
    cov_.swap(cov_prop_);
    lin_last_.swap(lin_last_prop_);
  }
  tools_.swap(tools_prop_);
  frailty_ = frailty_prop_;
  t1_ = t1_prop_;
  t5_ = t5_prop_;
  t6_ = t6_prop_;
  t7_ = t7_prop_;
}

void block_evaluator::keep(mh_block b) {
  loglik_ = loglik_prop_;
  switch (b) {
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
    case mh_block::frailty1:
      frailty_ = frailty_prop_;
      t6_ = t6_prop_;
      break;
    case mh_block::frailty2:
      frailty_ = frailty_prop_;
      t7_ = t7_prop_;
      break;
  }
}

}  // namespace curesampler
