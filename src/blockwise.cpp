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
void log_space_term_run(std::size_t n, const double* tools,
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

using blockwise::chunk;
using blockwise::cure_part;
using blockwise::latent_part;
using blockwise::phi_part;
using blockwise::record_map;

// tools of each of the chunk's subjects: the sum of F theta over its theta
// records, in record order.
void subject_sums(const record_map& m, const chunk& c, const double* oms,
                  const double* theta, double* tools) {
  std::size_t t = c.t0;
  for (std::size_t i = c.s0; i < c.s1; ++i) {
    const std::size_t tend = static_cast<std::size_t>(m.subject_theta[i]);
    double s = 0.0;
    for (; t < tend; ++t) s = s + oms[t] * theta[t];
    tools[i] = s;
  }
}

}  // namespace

// Each contract's kernels, all static, as the evaluator calls them:
//   last_row(eta, exp_out): what the contract keeps of the predictor eta at
//     a subject's last record beside eta itself;
//   cov_rows(m, c, lambda, cov, lin_last): cov, exp of the latent-time
//     predictors per Cox record of chunk c, and lin_last, the predictor at
//     each of its subjects' last records (log space only);
//   cure_rows(m, c, beta, out): theta and log theta of chunk c;
//   walk(m, c, p, cov, lin_last, lambda, cp, out, tools, f): the walk over
//     chunk c's theta records with its subjects' terms, for a new baseline
//     or new latent-time covariates; returns the sum of the terms;
//   terms(m, c, tools, log_theta, log_density, f): the sum of chunk c's
//     subjects' terms, in subject order.

struct exact_terms {
  static void last_row(double eta, double& exp_out) { exp_out = std::exp(eta); }

  static void cov_rows(const record_map& m, const chunk& c,
                       const double* lambda, double* cov, double*) {
    const std::size_t nc = static_cast<std::size_t>(m.d.number_of_record_cox);
    exp_linear_rows(m.d.w, nc, c.k0, c.k1, m.d.nlambda, lambda, cov);
  }

  static void cure_rows(const record_map& m, const chunk& c,
                        const double* beta, cure_part& out) {
    const std::size_t nt =
        static_cast<std::size_t>(m.d.number_of_record_theta);
    double* theta = out.theta.data();
    exp_linear_rows(m.d.x, nt, c.t0, c.t1, m.d.nbeta, beta, theta);
    for (std::size_t i = c.s0; i < c.s1; ++i)
      out.log_theta[i] = std::log(theta[m.last_theta(i)]);
  }

  static double walk(const record_map& m, const chunk& c, const phi_part& p,
                     const double* cov, const double*, const double* lambda,
                     const cure_part& cp, latent_part& out,
                     std::vector<double>& tools, const frailty_par& f) {
    const cure_data& d = m.d;
    const double* cum = p.cum.data();
    const double* theta = cp.theta.data();
    double* oms = out.one_minus_surv.data();
    std::size_t t = c.t0;
    std::size_t k = c.k0;
    double loglik = 0.0;
    for (std::size_t i = c.s0; i < c.s1; ++i) {
      const std::size_t tend = static_cast<std::size_t>(m.subject_theta[i]);
      double surv = 0.0;
      double h = 0.0;
      double s = 0.0;
      for (; t < tend; ++t) {
        const std::size_t end = static_cast<std::size_t>(m.theta_end[t]);
        h = theta_record_hazard(cum, cov, d.upto, k,
                                [end](std::size_t r) { return r < end; }, &k);
        if (m.cured[t]) h = HUGE_VAL;
        surv = std::exp(-h);
        oms[t] = latent_cdf(h, surv);
        s = s + oms[t] * theta[t];
      }
      tools[i] = s;
      const std::size_t last = k - 1;
      // t is one past the subject's last theta record
      out.log_density[i] =
          m.cured[t - 1] ? log_density_min
                         : last_record_log_density(d, last, surv, h,
                                                   p.eta_last[i],
                                                   p.exp_last[i], cov, lambda);
      loglik = loglik + subject_term(s, cp.log_theta[i], out.log_density[i],
                                     m.event_last[i], f);
    }
    return loglik;
  }

  static double terms(const record_map& m, const chunk& c,
                      const double* tools, const double* log_theta,
                      const double* log_density, const frailty_par& f) {
    double loglik = 0.0;
    for (std::size_t i = c.s0; i < c.s1; ++i)
      loglik = loglik + subject_term(tools[i], log_theta[i], log_density[i],
                                     m.event_last[i], f);
    return loglik;
  }
};

struct log_space_terms {
  static void last_row(double, double&) {}

  static void cov_rows(const record_map& m, const chunk& c,
                       const double* lambda, double* cov, double* lin_last) {
    const std::size_t nc = static_cast<std::size_t>(m.d.number_of_record_cox);
    linear_rows(m.d.w, nc, c.k0, c.k1, m.d.nlambda, lambda, cov);
    for (std::size_t i = c.s0; i < c.s1; ++i) lin_last[i] = cov[m.last_cox(i)];
    exp_array(cov + c.k0, cov + c.k0, c.k1 - c.k0);
  }

  // log theta of each last record is its linear predictor, summed as
  // linear_row() sums it.
  static void cure_rows(const record_map& m, const chunk& c,
                        const double* beta, cure_part& out) {
    const std::size_t nt =
        static_cast<std::size_t>(m.d.number_of_record_theta);
    double* theta = out.theta.data();
    linear_rows(m.d.x, nt, c.t0, c.t1, m.d.nbeta, beta, theta);
    for (std::size_t i = c.s0; i < c.s1; ++i)
      out.log_theta[i] = theta[m.last_theta(i)];
    exp_array(theta + c.t0, theta + c.t0, c.t1 - c.t0);
  }

  // The walk in passes: the hazards of the chunk's theta records and the
  // log densities, then F of every record at once, then the sums over each
  // subject's records, then the subjects' terms.
  static double walk(const record_map& m, const chunk& c, const phi_part& p,
                     const double* cov, const double* lin_last, const double*,
                     const cure_part& cp, latent_part& out,
                     std::vector<double>& tools, const frailty_par& f) {
    const double* cum = p.cum.data();
    const double* theta = cp.theta.data();
    double* oms = out.one_minus_surv.data();
    std::size_t t = c.t0;
    std::size_t k = c.k0;
    for (std::size_t i = c.s0; i < c.s1; ++i) {
      const std::size_t tend = static_cast<std::size_t>(m.subject_theta[i]);
      double h = 0.0;
      for (; t < tend; ++t) {
        const std::size_t end = static_cast<std::size_t>(m.theta_end[t]);
        h = theta_record_hazard(cum, cov, m.d.upto, k,
                                [end](std::size_t r) { return r < end; }, &k);
        // Beyond the cure threshold H is infinite, so that F is exactly 1.
        oms[t] = m.cured[t] ? HUGE_VAL : h;
      }
      // The log hazard at the last record, as last_record_log_hazard() sums
      // it.
      out.log_density[i] =
          m.cured[t - 1]
              ? log_density_min
              : log_latent_density_direct(p.eta_last[i] + lin_last[i], h);
    }
    latent_cdf_array(oms + c.t0, c.t1 - c.t0);
    subject_sums(m, c, oms, theta, tools.data());
    return terms(m, c, tools.data(), cp.log_theta.data(),
                 out.log_density.data(), f);
  }

  // The terms of up to `block` subjects at a time in a buffer that stays in
  // the cache, added in subject order.
  static double terms(const record_map& m, const chunk& c,
                      const double* tools, const double* log_theta,
                      const double* log_density, const frailty_par& f) {
    constexpr std::size_t block = 256;
    double out[block];
    double loglik = 0.0;
    for (std::size_t i0 = c.s0; i0 < c.s1; i0 += block) {
      const std::size_t n = std::min(block, c.s1 - i0);
      log_space_term_run(n, tools + i0, log_theta + i0, log_density + i0,
                         m.event_last.data() + i0, f, out);
      for (std::size_t i = 0; i < n; ++i) loglik = loglik + out[i];
    }
    return loglik;
  }
};


namespace {

// Rows row_of(0..n-1) of the column-major matrix a (lda rows, p columns)
// into out.
template <class row_fn>
bool nonzero_rows(const double* a, std::size_t lda, std::size_t n,
                  std::size_t p, row_fn&& row_of,
                  blockwise::sparse_rows& out) noexcept {
  std::size_t nnz = 0;
  for (std::size_t i = 0; i < n; ++i)
    for (std::size_t j = 0; j < p; ++j)
      if (a[row_of(i) + j * lda] != 0) ++nnz;
  if (!take(out.ptr, n + 1) || !take(out.col, nnz) || !take(out.val, nnz))
    return false;
  nnz = 0;
  for (std::size_t i = 0; i < n; ++i) {
    out.ptr[i] = static_cast<int>(nnz);
    for (std::size_t j = 0; j < p; ++j) {
      const double v = a[row_of(i) + j * lda];
      if (v != 0) {
        out.col[nnz] = static_cast<int>(j);
        out.val[nnz++] = v;
      }
    }
  }
  out.ptr[n] = static_cast<int>(nnz);
  return true;
}

}  // namespace

bool blockwise::record_map::build() noexcept {
  const std::size_t nc = static_cast<std::size_t>(d.number_of_record_cox);
  const std::size_t nt = static_cast<std::size_t>(d.number_of_record_theta);
  const std::size_t ns = static_cast<std::size_t>(d.number_of_subject);
  const std::size_t np = static_cast<std::size_t>(d.nsplines_bd);
  if (!take(theta_end, nt) || !take(subject_theta, ns) ||
      !take(event_last, ns) || !take(cured, nt))
    return false;

  // The theta records and subjects as the walk over the records finds them
  // (the layout has passed check_layout, so they tile the records in order).
  const continues_theta_record in_record{d.begin, nc};
  std::size_t k = 0, t = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    const std::size_t subject_end =
        k + static_cast<std::size_t>(d.number_of_measurement_psubject[i]);
    while (k < subject_end) {
      ++k;
      while (in_record(k)) ++k;
      cured[t] = cured_record(d, k - 1);
      theta_end[t++] = static_cast<int>(k);
    }
    subject_theta[i] = static_cast<int>(t);
    event_last[i] = d.event[k - 1];
  }

  // A cubic B-spline basis has four non-zero columns in a row.
  const std::size_t nb = static_cast<std::size_t>(d.nbins);
  return nonzero_rows(d.sb_bd, nc, ns, np,
                      [this](std::size_t i) { return last_cox(i); },
                      last_rows) &&
         nonzero_rows(d.sbm_bd, nb, nb, np, [](std::size_t b) { return b; },
                      bin_rows);
}

template <class terms>
bool block_evaluator<terms>::allocate() noexcept {
  const std::size_t nb = static_cast<std::size_t>(d_.nbins);
  const std::size_t nc = static_cast<std::size_t>(d_.number_of_record_cox);
  const std::size_t nt = static_cast<std::size_t>(d_.number_of_record_theta);
  const std::size_t ns = static_cast<std::size_t>(d_.number_of_subject);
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
  const std::size_t nchunk = per == 0 ? 0 : (ns + per - 1) / per;
  if (!take(chunks_, nchunk) || !take(chunk_sum_, nchunk)) return false;
  for (std::size_t c = 0; c < nchunk; ++c) {
    const std::size_t s0 = c * per, s1 = std::min(ns, s0 + per);
    const std::size_t t0 = s0 == 0 ? 0 : map_.subject_theta[s0 - 1];
    const std::size_t t1 = map_.subject_theta[s1 - 1];
    const std::size_t k0 = t0 == 0 ? 0 : map_.theta_end[t0 - 1];
    const std::size_t k1 = map_.theta_end[t1 - 1];
    chunks_[c] = {s0, s1, t0, t1, k0, k1};
  }
  return true;
}

template <class terms>
double block_evaluator<terms>::chunk_total() const {
  double total = 0.0;
  for (double v : chunk_sum_) total = total + v;
  return total;
}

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
    double* binned = scratch_.data();
    for (std::size_t b = 0; b < nb; ++b)
      binned[b] = std::exp(map_.bin_rows.dot(b, phi));
    cumulate_bins(d_, binned, out.cum.data());
  } else {
    cumulative_baseline(d_, phi, scratch_.data(), out.cum.data());
  }
  out.q = quad_form(d_.penalty_bd, d_.rank_penalty, phi);
}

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

template <class terms>
double block_evaluator<terms>::frailty_terms(const chunk& c,
                                             const frailty_par& f) const {
  return terms::terms(map_, c, tools_.data(), cure_.log_theta.data(),
                      latent_.log_density.data(), f);
}

template <class terms>
double block_evaluator<terms>::priors_t5(const double* beta,
                                         const double* lambda) const {
  const double t5 = regression_prior(beta, d_.nbeta, 0.0, d_.sd_cov);
  return regression_prior(lambda, d_.nlambda, t5, d_.sd_cov);
}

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
  f[k] = v;
  frailty_prop_ = frailty_of(f[0], f[1]);
  for_chunks([&](const chunk& c, std::size_t i) {
    chunk_sum_[i] = frailty_terms(c, frailty_prop_);
  });
  loglik_prop_ = chunk_total();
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
  if (taken == point_pair::none) return;
  loglik_ = loglik_prop_;
  if (taken == point_pair::joint) {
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
    default:  // a frailty parameter
      frailty_ = frailty_prop_;
      tf_[0] = tf_prop_[0];
      tf_[1] = tf_prop_[1];
      break;
  }
}

template class block_evaluator<exact_terms>;
template class block_evaluator<log_space_terms>;

}  // namespace curesampler
