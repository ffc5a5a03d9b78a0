// The unnormalised log-posterior of the promotion-time cure model.
#include <R_ext/Error.h>

#include <cmath>
#include <cstdio>

#include "curesampler.h"

namespace curesampler {

namespace {

// Floors and clamps, single-precision constants widened to double.
constexpr double repf2_low = 0.0010000000474974513;   // 0.001f
constexpr double repf2_high = 0.9990000128746033;     // 0.999f
constexpr double density_floor = 1.0000000116860974e-07;  // 1e-7f
// Above this the written Laplace term 1 - z^(1 - repf2) cancels to nothing.
constexpr double laplace_stable_above = 1e10;

}  // namespace

void exp_linear(const double* a, std::size_t n, int p, const double* coef,
                double* out) {
  // out = exp(A coef), A column-major n x p, walking the columns.
  for (std::size_t k = 0; k < n; ++k) out[k] = 0.0;
  for (int j = 0; j < p; ++j) {
    const double cj = coef[j];
    const double* col = a + static_cast<std::size_t>(j) * n;
    for (std::size_t k = 0; k < n; ++k) out[k] += col[k] * cj;
  }
  for (std::size_t k = 0; k < n; ++k) out[k] = std::exp(out[k]);
}

bool logpost_work::allocate(const cure_data& d) noexcept {
  const std::size_t nb = static_cast<std::size_t>(d.nbins);
  const std::size_t nc = static_cast<std::size_t>(d.number_of_record_cox);
  const std::size_t nt = static_cast<std::size_t>(d.number_of_record_theta);
  return take(baseline_hazard, nb) && take(cum_baseline_hazard, nb) &&
         take(cov_cox, nc) && take(theta, nt);
}

bool check_layout(const cure_data& d, char* msg, std::size_t len) {
  struct count {
    const char* name;
    int value;
  };
  const count counts[] = {{"number_of_subject", d.number_of_subject},
                          {"number_of_record_theta", d.number_of_record_theta},
                          {"number_of_record_cox", d.number_of_record_cox},
                          {"nsplines_bd", d.nsplines_bd},
                          {"rank_penalty", d.rank_penalty},
                          {"nbeta", d.nbeta},
                          {"nlambda", d.nlambda}};
  for (const count& c : counts) {
    if (c.value < 0) {
      std::snprintf(msg, len, "%s = %d must not be negative", c.name, c.value);
      return false;
    }
  }
  if (d.nbins < 1) {
    std::snprintf(msg, len, "nbins = %d must be at least 1", d.nbins);
    return false;
  }
  if (d.rank_penalty > d.nsplines_bd) {
    std::snprintf(msg, len, "rank_penalty = %d exceeds nsplines_bd = %d",
                  d.rank_penalty, d.nsplines_bd);
    return false;
  }
  const int ncox = d.number_of_record_cox;
  // One branch-free pass over the records: the bins they reach and the theta
  // records their begin values open (record 1 always opens one).
  const unsigned nbins = static_cast<unsigned>(d.nbins);
  bool bad_upto = false;
  long long ntheta = ncox > 0 ? 1 : 0;
  for (int k = 0; k < ncox; ++k) {
    bad_upto |= static_cast<unsigned>(d.upto[k]) - 1u >= nbins;
    ntheta += k > 0 && d.begin[k] == 0;
  }
  if (bad_upto) {
    for (int k = 0; k < ncox; ++k) {
      if (d.upto[k] < 1 || d.upto[k] > d.nbins) {
        std::snprintf(msg, len,
                      "upto(%d) = %d is outside 1..nbins (nbins = %d)", k + 1,
                      d.upto[k], d.nbins);
        break;
      }
    }
    return false;
  }
  long long total = 0;
  for (int i = 0; i < d.number_of_subject; ++i) {
    const int m = d.number_of_measurement_psubject[i];
    if (m < 1) {
      std::snprintf(msg, len,
                    "number_of_measurement_psubject(%d) = %d must be at least 1",
                    i + 1, m);
      return false;
    }
    // A later subject's first record must start a theta record, or the walk
    // would carry one theta record across the subject boundary.
    if (i > 0 && total < ncox && d.begin[total] != 0) {
      std::snprintf(msg, len,
                    "begin(%lld) of the first Cox record of subject %d is not 0, "
                    "so a theta record would cross a subject boundary",
                    total + 1, i + 1);
      return false;
    }
    total += m;
    if (total > ncox) break;
  }
  if (total > ncox) {
    std::snprintf(msg, len,
                  "number_of_measurement_psubject adds up to more than "
                  "number_of_record_cox = %d",
                  ncox);
    return false;
  }
  if (total < ncox) {
    std::snprintf(msg, len,
                  "number_of_measurement_psubject adds up to %lld, not "
                  "number_of_record_cox = %d",
                  total, ncox);
    return false;
  }
  if (ntheta != d.number_of_record_theta) {
    std::snprintf(msg, len,
                  "begin defines %lld theta records, not "
                  "number_of_record_theta = %d",
                  ntheta, d.number_of_record_theta);
    return false;
  }
  return true;
}

frailty_par frailty_parameters(double frailty1, double frailty2) {
  frailty_par f;
  f.repf1 = std::exp(frailty1);
  const double e = std::exp(frailty2);
  double r2 = e / (1.0 + e);
  if (r2 < repf2_low) {
    r2 = repf2_low;
  } else if (r2 > repf2_high) {
    r2 = repf2_high;
  }
  f.repf2 = r2;
  f.factor = r2 / (f.repf1 * (1.0 - r2));
  return f;
}

double log_laplace(double tools, const frailty_par& f, double* z) {
  const double s = (tools * f.repf1) / f.repf2;
  *z = s + 1.0;
  if (f.factor > laplace_stable_above) {
    // Vanishing frailty variance: z rounds to 1 and the written form loses
    // every digit; this is the same quantity, tending to -tools.
    return -f.factor * std::expm1((1.0 - f.repf2) * std::log1p(s));
  }
  return (1.0 - std::pow(*z, 1.0 - f.repf2)) * f.factor;
}

double regression_prior(const double* coef, int n, double t5, double sd) {
  const double div = (sd * sd) * 2.0;
  for (int k = 0; k < n; ++k) t5 = t5 - (coef[k] * coef[k]) / div;
  return t5;
}

double frailty_prior(double v, double sd) { return -(v * v) / ((sd * sd) * 2.0); }

double penalty_term(double q, double pen) {
  return -((q * pen) * 0.5);
}

double log_posterior_sum(double loglik, double t1, double t5, double t6,
                         double t7) {
  return (((loglik + t1) + t5) + t6) + t7;
}

double logpost_eval(const cure_data& d, const cure_state& s, logpost_work& wk) {
  const frailty_par fr = frailty_parameters(s.frailty1, s.frailty2);
  const std::size_t nb = static_cast<std::size_t>(d.nbins);
  const std::size_t ncox = static_cast<std::size_t>(d.number_of_record_cox);
  const std::size_t nth = static_cast<std::size_t>(d.number_of_record_theta);
  const int nspl = d.nsplines_bd;

  double* bh = wk.baseline_hazard.data();
  double* cum = wk.cum_baseline_hazard.data();
  exp_linear(d.sbm_bd, nb, nspl, s.phi_bd, bh);
  for (std::size_t b = 0; b < nb; ++b) bh[b] *= d.width;
  cum[0] = bh[0];
  for (std::size_t b = 1; b < nb; ++b) cum[b] = cum[b - 1] + bh[b];

  double* cov = wk.cov_cox.data();
  double* theta = wk.theta.data();
  exp_linear(d.w, ncox, d.nlambda, s.lambda, cov);
  exp_linear(d.x, nth, d.nbeta, s.beta, theta);

  const int* upto = d.upto;
  const double* begin = d.begin;
  std::size_t cpt_cox = 0;
  std::size_t cpt_theta = 0;
  double loglik = 0.0;
  for (int i = 0; i < d.number_of_subject; ++i) {
    const int count = d.number_of_measurement_psubject[i];
    double tools = 0.0;
    double surv = 0.0;
    for (int j = 1; j <= count;) {
      // The theta record's cumulative hazard, from the origin, added to 0 and
      // then one record at a time.
      double h = 0.0;
      h += cov[cpt_cox] * cum[upto[cpt_cox] - 1];
      ++j;
      while (cpt_cox + 1 < ncox && begin[cpt_cox + 1] != 0) {
        ++cpt_cox;
        h += (cum[upto[cpt_cox] - 1] - cum[upto[cpt_cox - 1] - 1]) * cov[cpt_cox];
        ++j;
      }
      ++cpt_cox;
      surv = std::exp(-h);
      tools = tools + (1.0 - surv) * theta[cpt_theta];
      ++cpt_theta;
    }
    // Only the subject's last theta record contributes its latent density,
    // so the latent hazard is needed at the subject's last record alone; its
    // linear predictor is summed in the same order as a full product.
    const std::size_t last = cpt_cox - 1;
    double eta = 0.0;
    for (int k = 0; k < nspl; ++k)
      eta += d.sb_bd[last + static_cast<std::size_t>(k) * ncox] * s.phi_bd[k];
    const double latent_hazard = std::exp(eta) * cov[last];
    double dens = surv * latent_hazard;
    if (dens < density_floor) dens = density_floor;  // NaN passes
    const double e = d.event[last];
    double z;
    const double ll = log_laplace(tools, fr, &z);
    const double l1 =
        ((std::log(theta[cpt_theta - 1]) + std::log(dens)) - std::log(z) * fr.repf2) +
        ll;
    loglik = loglik + ((1.0 - e) * ll + e * l1);
  }

  const double t1 =
      penalty_term(quad_form(d.penalty_bd, d.rank_penalty, s.phi_bd), s.pen_bd);
  double t5 = regression_prior(s.beta, d.nbeta, 0.0, d.sd_cov);
  t5 = regression_prior(s.lambda, d.nlambda, t5, d.sd_cov);
  const double t6 = frailty_prior(s.frailty1, d.sd_frailty);
  const double t7 = frailty_prior(s.frailty2, d.sd_frailty);
  return log_posterior_sum(loglik, t1, t5, t6, t7);
}

}  // namespace curesampler

namespace {

// Owns the working storage; returns false when it cannot be had.
bool evaluate(const curesampler::cure_data& d, const curesampler::cure_state& s,
              double* result) {
  curesampler::logpost_work wk;
  if (!wk.allocate(d)) return false;
  *result = curesampler::logpost_eval(d, s, wk);
  return true;
}

}  // namespace

// logpost: the unnormalised log-posterior of the cure model at one state.
//   number_of_subject, number_of_record_theta, number_of_record_cox  int  in
//   number_of_measurement_psubject  int(number_of_subject)  in
//   event, begin     real(number_of_record_cox)             in
//   nsplines_bd, rank_penalty  int                          in
//   phi_bd           real(nsplines_bd)                      in
//   sb_bd            real(number_of_record_cox, nsplines_bd) in
//   sbm_bd           real(nbins, nsplines_bd)               in
//   nbins int, width real, upto int(number_of_record_cox)   in
//   penalty_bd       real(rank_penalty, rank_penalty)       in
//   pen_bd, frailty1(1), frailty2(1)  real                  in
//   x real(number_of_record_theta, nbeta), beta real(nbeta), nbeta int  in
//   w real(number_of_record_cox, nlambda), lambda real(nlambda), nlambda int
//   sd_cov, sd_frailty  real                                in
// Returns the value. A layout that would make the evaluation read outside
// its arrays is refused with an R error naming the broken invariant.
extern "C" double logpost_(
    const int* number_of_subject, const int* number_of_record_theta,
    const int* number_of_record_cox, const int* number_of_measurement_psubject,
    const double* event, const double* begin, const int* nsplines_bd,
    const int* rank_penalty, const double* phi_bd, const double* sb_bd,
    const double* sbm_bd, const int* nbins, const double* width,
    const int* upto, const double* penalty_bd, const double* pen_bd,
    const double* frailty1, const double* frailty2, const double* x,
    const double* beta, const int* nbeta, const double* w,
    const double* lambda, const int* nlambda, const double* sd_cov,
    const double* sd_frailty) {
  const curesampler::cure_data d{*number_of_subject, *number_of_record_theta,
                                 *number_of_record_cox,
                                 number_of_measurement_psubject,
                                 event, begin, *nsplines_bd, *rank_penalty,
                                 sb_bd, sbm_bd, *nbins, *width, upto,
                                 penalty_bd, x, *nbeta, w, *nlambda, *sd_cov,
                                 *sd_frailty};
  const curesampler::cure_state s{phi_bd, *pen_bd, frailty1[0], frailty2[0],
                                  beta, lambda};
  char msg[256];
  if (!curesampler::check_layout(d, msg, sizeof msg))
    Rf_error("logpost: %s", msg);
  double result = 0.0;
  if (!evaluate(d, s, &result))
    Rf_error("logpost: could not allocate working storage");
  return result;
}
