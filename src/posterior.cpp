// The unnormalised log-posterior of the promotion-time cure model.
#include "fp_contract.h"

#include <cmath>
#include <cstdio>

#include "curesampler.h"
#include "model.h"

namespace curesampler {

namespace {

// Floors and clamps, single-precision constants widened to double.
constexpr double repf2_low = 0.0010000000474974513;   // 0.001f
constexpr double repf2_high = 0.9990000128746033;     // 0.999f
// Above this factor the Laplace term 1 - z^(1 - repf2) cancels to nothing.
constexpr double laplace_stable_above = 1e10;

}  // namespace

void exp_linear(const double* a, std::size_t n, int p, const double* coef,
                double* out) {
  exp_linear_rows(a, n, 0, n, p, coef, out);
}

void linear_block(const double* a, std::size_t n, std::size_t from,
                  std::size_t to, int p, const double* coef, double* out) {
  // Up to four columns in one pass over the rows, the rest a column at a
  // time: each entry's terms still added in column order from +0.
  auto col = [a, n, from](int j) {
    return a + static_cast<std::size_t>(j) * n + from;
  };
  const std::size_t m = to - from;
  switch (p < 4 ? p : 4) {
    case 0:
      for (std::size_t i = 0; i < m; ++i) out[i] = 0.0;
      break;
    case 1: {
      const double* c0 = col(0);
      for (std::size_t i = 0; i < m; ++i) out[i] = 0.0 + c0[i] * coef[0];
      break;
    }
    case 2: {
      const double *c0 = col(0), *c1 = col(1);
      for (std::size_t i = 0; i < m; ++i)
        out[i] = (0.0 + c0[i] * coef[0]) + c1[i] * coef[1];
      break;
    }
    case 3: {
      const double *c0 = col(0), *c1 = col(1), *c2 = col(2);
      for (std::size_t i = 0; i < m; ++i)
        out[i] = ((0.0 + c0[i] * coef[0]) + c1[i] * coef[1]) + c2[i] * coef[2];
      break;
    }
    default: {
      const double *c0 = col(0), *c1 = col(1), *c2 = col(2), *c3 = col(3);
      for (std::size_t i = 0; i < m; ++i)
        out[i] = (((0.0 + c0[i] * coef[0]) + c1[i] * coef[1]) +
                  c2[i] * coef[2]) +
                 c3[i] * coef[3];
      break;
    }
  }
  for (int j = 4; j < p; ++j) {
    const double cj = coef[j];
    const double* cl = col(j);
    for (std::size_t i = 0; i < m; ++i) out[i] += cl[i] * cj;
  }
}

void exp_linear_block(const double* a, std::size_t n, std::size_t from,
                      std::size_t to, int p, const double* coef, double* out) {
  linear_block(a, n, from, to, p, coef, out);
  const std::size_t m = to - from;
  for (std::size_t i = 0; i < m; ++i) out[i] = std::exp(out[i]);
}

void linear_rows(const double* a, std::size_t n, std::size_t from,
                 std::size_t to, int p, const double* coef, double* out) {
  linear_block(a, n, from, to, p, coef, out + from);
}

void exp_linear_rows(const double* a, std::size_t n, std::size_t from,
                     std::size_t to, int p, const double* coef, double* out) {
  exp_linear_block(a, n, from, to, p, coef, out + from);
}

double linear_row(const double* a, std::size_t n, std::size_t row, int p,
                  const double* coef) {
  double eta = 0.0;
  for (int j = 0; j < p; ++j)
    eta += a[row + static_cast<std::size_t>(j) * n] * coef[j];
  return eta;
}

bool logpost_work::allocate(const cure_data& d) noexcept {
  const std::size_t nb = static_cast<std::size_t>(d.nbins);
  const std::size_t nc = static_cast<std::size_t>(d.number_of_record_cox);
  const std::size_t nt = static_cast<std::size_t>(d.number_of_record_theta);
  return take(binned_hazard, nb) && take(cum_baseline_hazard, nb) &&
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
  // The subjects' record counts first: number_of_measurement_psubject is
  // the one array whose length a count gives alone, and its sum must agree
  // with number_of_record_cox before begin and upto are read at all, so
  // that a layout inconsistent in its counts is refused without reading
  // past an array sized to either count.
  long long total = 0;
  for (int i = 0; i < d.number_of_subject; ++i) {
    const int m = d.number_of_measurement_psubject[i];
    if (m < 1) {
      std::snprintf(msg, len,
                    "number_of_measurement_psubject(%d) = %d must be at least 1",
                    i + 1, m);
      return false;
    }
    total += m;
    if (total > ncox) {
      std::snprintf(msg, len,
                    "number_of_measurement_psubject adds up to more than "
                    "number_of_record_cox = %d",
                    ncox);
      return false;
    }
  }
  if (total < ncox) {
    std::snprintf(msg, len,
                  "number_of_measurement_psubject adds up to %lld, not "
                  "number_of_record_cox = %d",
                  total, ncox);
    return false;
  }
  // A later subject's first record must start a theta record, or the walk
  // would carry one theta record across the subject boundary.
  long long first = 0;
  for (int i = 0; i < d.number_of_subject; ++i) {
    if (i > 0 && d.begin[first] != 0) {
      std::snprintf(msg, len,
                    "begin(%lld) of the first Cox record of subject %d is not 0, "
                    "so a theta record would cross a subject boundary",
                    first + 1, i + 1);
      return false;
    }
    first += d.number_of_measurement_psubject[i];
  }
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
  if (ntheta != d.number_of_record_theta) {
    std::snprintf(msg, len,
                  "begin defines %lld theta records, not "
                  "number_of_record_theta = %d",
                  ntheta, d.number_of_record_theta);
    return false;
  }
  if (d.cured_bin < 0 || d.cured_bin > d.nbins) {
    std::snprintf(msg, len, "cured_bin = %d is outside 0..nbins (nbins = %d)",
                  d.cured_bin, d.nbins);
    return false;
  }
  // An event beyond the cure threshold would have no density.
  long long last = -1;
  for (int i = 0; i < d.number_of_subject && d.cured_bin > 0; ++i) {
    last += d.number_of_measurement_psubject[i];
    const std::size_t k = static_cast<std::size_t>(last);
    if (d.event[k] != 0 && cured_record(d, k)) {
      std::snprintf(msg, len,
                    "the event of subject %d (Cox record %lld) lies beyond "
                    "the cure threshold (bin %d)",
                    i + 1, last + 1, d.cured_bin);
      return false;
    }
  }
  return true;
}

frailty_par frailty_parameters(double frailty1, double frailty2,
                               bool frailty) {
  frailty_par f;
  f.none = !frailty;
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
  if (f.none) {
    *z = 1.0;
    return -tools;
  }
  const double s = (tools * f.repf1) / f.repf2;
  *z = s + 1.0;
  if (f.factor > laplace_stable_above) {
    // Vanishing frailty variance: z rounds to 1 and 1 - z^(1 - repf2) loses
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

double logpost_eval(const cure_data& d, const cure_state& s, logpost_work& wk,
                    double* subject_terms) {
  const frailty_par fr = frailty_parameters(s.frailty1, s.frailty2, d.frailty);
  const std::size_t ncox = static_cast<std::size_t>(d.number_of_record_cox);
  const std::size_t nth = static_cast<std::size_t>(d.number_of_record_theta);

  double* cum = wk.cum_baseline_hazard.data();
  cumulative_baseline(d, s.phi_bd, wk.binned_hazard.data(), cum);

  double* cov = wk.cov_cox.data();
  double* theta = wk.theta.data();
  exp_linear(d.w, ncox, d.nlambda, s.lambda, cov);
  exp_linear(d.x, nth, d.nbeta, s.beta, theta);

  const continues_theta_record in_record{d.begin, ncox};
  std::size_t cpt_cox = 0;
  std::size_t cpt_theta = 0;
  double loglik = 0.0;
  for (int i = 0; i < d.number_of_subject; ++i) {
    // The layout check makes a subject's records a whole number of theta
    // records.
    const std::size_t subject_end =
        cpt_cox + static_cast<std::size_t>(d.number_of_measurement_psubject[i]);
    double tools = 0.0;
    double surv = 0.0;
    double h = 0.0;
    bool cured = false;
    while (cpt_cox < subject_end) {
      h = theta_record_hazard(cum, cov, d.upto, cpt_cox, in_record, &cpt_cox);
      cured = cured_record(d, cpt_cox - 1);
      if (cured) h = HUGE_VAL;
      surv = std::exp(-h);
      tools = tools + latent_cdf(h, surv) * theta[cpt_theta];
      ++cpt_theta;
    }
    // Only the subject's last theta record contributes its latent density,
    // so the latent hazard is needed at the subject's last record alone; its
    // linear predictor is summed in the same order as a full product.
    const std::size_t last = cpt_cox - 1;
    const double eta = linear_row(d.sb_bd, ncox, last, d.nsplines_bd, s.phi_bd);
    // A cured record carries no event, so its density has weight 0.
    const double log_dens =
        cured ? log_density_min
            : last_record_log_density(d, last, surv, h, eta, std::exp(eta),
                                      cov[last], s.lambda);
    const double term = subject_term(tools, std::log(theta[cpt_theta - 1]),
                                     log_dens, d.event[last], fr);
    if (subject_terms) subject_terms[i] = term;
    loglik = loglik + term;
  }

  const double t1 =
      penalty_term(quad_form(d.penalty_bd, d.rank_penalty, s.phi_bd), s.pen_bd);
  double t5 = regression_prior(s.beta, d.nbeta, 0.0, d.sd_cov);
  t5 = regression_prior(s.lambda, d.nlambda, t5, d.sd_cov);
  const double t6 = frailty_prior(s.frailty1, d.sd_frailty);
  const double t7 = frailty_prior(s.frailty2, d.sd_frailty);
  return log_posterior_sum(loglik, t1, t5, t6, t7);
}

bool logpost_value(const logpost_args& a, double* value, char* msg,
                   std::size_t len) noexcept {
  const cure_data d = data_of(a);
  if (!check_layout(d, msg, len)) return false;
  logpost_work wk;
  if (!wk.allocate(d)) {
    std::snprintf(msg, len, "could not allocate working storage");
    return false;
  }
  const cure_state s{a.phi_bd, *a.pen_bd, a.frailty1[0], a.frailty2[0], a.beta,
                     a.lambda};
  *value = logpost_eval(d, s, wk);
  return true;
}

}  // namespace curesampler
