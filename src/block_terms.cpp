// The kernels of the block-wise evaluation's two contracts.
#include "fp_contract.h"

#include "block_terms.h"

#include <algorithm>
#include <cmath>

#include "model.h"
#include "vector_math.h"

namespace curesampler {

namespace {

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

}  // namespace

using blockwise::chunk;
using blockwise::cure_part;
using blockwise::latent_part;
using blockwise::phi_part;
using blockwise::record_map;

void blockwise::subject_sums(const record_map& m, const chunk& c,
                             const double* oms, const double* theta,
                             double* tools) {
  std::size_t t = c.t0;
  for (std::size_t i = c.s0; i < c.s1; ++i) {
    const std::size_t tend = static_cast<std::size_t>(m.subject_theta[i]);
    double s = 0.0;
    for (; t < tend; ++t) s = s + oms[t] * theta[t];
    tools[i] = s;
  }
}

void exact_terms::cov_rows(const record_map& m, const chunk& c,
                           const double* lambda, double* cov, double*) {
  const std::size_t nc = static_cast<std::size_t>(m.d.number_of_record_cox);
  exp_linear_rows(m.d.w, nc, c.k0, c.k1, m.d.nlambda, lambda, cov);
}

void exact_terms::cure_rows(const record_map& m, const chunk& c,
                            const double* beta, cure_part& out) {
  const std::size_t nt = static_cast<std::size_t>(m.d.number_of_record_theta);
  double* theta = out.theta.data();
  exp_linear_rows(m.d.x, nt, c.t0, c.t1, m.d.nbeta, beta, theta);
  for (std::size_t i = c.s0; i < c.s1; ++i)
    out.log_theta[i] = std::log(theta[m.last_theta(i)]);
}

double exact_terms::walk(const record_map& m, const chunk& c, const phi_part& p,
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
      h = theta_record_hazard(
          cum, cov, d.upto, k, [end](std::size_t r) { return r < end; }, &k);
      if (m.cured[t]) h = HUGE_VAL;
      surv = std::exp(-h);
      oms[t] = latent_cdf(h, surv);
      s = s + oms[t] * theta[t];
    }
    tools[i] = s;
    const std::size_t last = k - 1;
    // t is one past the subject's last theta record
    out.log_density[i] = m.cured[t - 1] ? log_density_min
                                        : last_record_log_density(
                                              d, last, surv, h, p.eta_last[i],
                                              p.exp_last[i], cov[last],
                                              lambda);
    loglik = loglik + subject_term(s, cp.log_theta[i], out.log_density[i],
                                   m.event_last[i], f);
  }
  return loglik;
}

double exact_terms::terms(const record_map& m, const chunk& c,
                          const double* tools, const double* log_theta,
                          const double* log_density, const frailty_par& f) {
  double loglik = 0.0;
  for (std::size_t i = c.s0; i < c.s1; ++i)
    loglik = loglik + subject_term(tools[i], log_theta[i], log_density[i],
                                   m.event_last[i], f);
  return loglik;
}

void log_space_terms::cov_rows(const record_map& m, const chunk& c,
                               const double* lambda, double* cov,
                               double* lin_last) {
  const std::size_t nc = static_cast<std::size_t>(m.d.number_of_record_cox);
  linear_rows(m.d.w, nc, c.k0, c.k1, m.d.nlambda, lambda, cov);
  for (std::size_t i = c.s0; i < c.s1; ++i) lin_last[i] = cov[m.last_cox(i)];
  exp_array(cov + c.k0, cov + c.k0, c.k1 - c.k0);
}

// log theta of each last record is its linear predictor, summed as
// linear_row() sums it.
void log_space_terms::cure_rows(const record_map& m, const chunk& c,
                                const double* beta, cure_part& out) {
  const std::size_t nt = static_cast<std::size_t>(m.d.number_of_record_theta);
  double* theta = out.theta.data();
  linear_rows(m.d.x, nt, c.t0, c.t1, m.d.nbeta, beta, theta);
  for (std::size_t i = c.s0; i < c.s1; ++i)
    out.log_theta[i] = theta[m.last_theta(i)];
  exp_array(theta + c.t0, theta + c.t0, c.t1 - c.t0);
}

// The walk in passes: the hazards of the chunk's theta records and the
// log densities, then F of every record at once, then the sums over each
// subject's records, then the subjects' terms.
double log_space_terms::walk(const record_map& m, const chunk& c,
                             const phi_part& p, const double* cov,
                             const double* lin_last, const double*,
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
      h = theta_record_hazard(
          cum, cov, m.d.upto, k, [end](std::size_t r) { return r < end; }, &k);
      // Beyond the cure threshold H is infinite, so that F is exactly 1.
      oms[t] = m.cured[t] ? HUGE_VAL : h;
    }
    // The log hazard at the last record, as last_record_log_hazard() sums
    // it.
    out.log_density[i] = m.cured[t - 1] ? log_density_min
                                        : log_latent_density_direct(
                                              p.eta_last[i] + lin_last[i], h);
  }
  latent_cdf_array(oms + c.t0, c.t1 - c.t0);
  subject_sums(m, c, oms, theta, tools.data());
  return terms(m, c, tools.data(), cp.log_theta.data(), out.log_density.data(),
               f);
}

// The terms of up to `block` subjects at a time in a buffer that stays in
// the cache, added in subject order.
double log_space_terms::terms(const record_map& m, const chunk& c,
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

}  // namespace curesampler
