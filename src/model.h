// Pieces of the cure model's likelihood that the full and the block-wise
// evaluation of the log-posterior share, so that both give the same bits.
#ifndef CURESAMPLER_MODEL_H
#define CURESAMPLER_MODEL_H

#include <cmath>
#include <cstddef>
#include <utility>

#include "curesampler.h"

namespace curesampler {

// Floor of the latent density, 1e-7 in single precision widened to double.
constexpr double density_floor = 1.0000000116860974e-07;

// log of the smallest positive double: the log latent density that stands
// in for -Inf (a density that underflowed to 0 or a cumulative hazard that
// overflowed), so that a censored subject's event term, which enters with
// weight 0, stays finite (0 x -Inf would turn the sum into NaN). Finite log
// densities are never bounded: however far below it they lie, they are the
// value of the model.
constexpr double log_density_min = -744.44007192138122;

// Below this cumulative hazard, 1 - exp(-h) is taken as -expm1(-h). The
// plain difference carries the absolute error of exp(-h), up to 2^-52, so
// its relative error is about 2.2e-16 / h: 2.2e-14 at h = 0.01 and less
// above, where it is kept; below, it loses digits until it is exactly 0
// (h < 1.1e-16), and a theta record's cure intensity would drop out of the
// likelihood while its log still counted in the event term.
constexpr double cdf_expm1_below = 0.01;

// F = 1 - S of a theta record with cumulative latent hazard h and latent
// survival surv = exp(-h).
inline double latent_cdf(double h, double surv) {
  if (std::fabs(h) < cdf_expm1_below) return -std::expm1(-h);
  return 1.0 - surv;  // NaN passes
}

// log f of a theta record taken in log space: log_hazard - h, with -Inf
// replaced by log_density_min. Not the bits of the product form below where
// that is exact, but never less exact.
inline double log_latent_density_direct(double log_hazard, double h) {
  const double v = log_hazard - h;
  return v == -HUGE_VAL ? log_density_min : v;  // NaN passes
}

// log f of a theta record: f = surv x hazard, its latent survival times the
// latent hazard at its end, floored at density_floor. Where that floor
// would replace the product, the density is taken in log space instead,
// log_hazard - h (log_density_min for -Inf): a floored density
// would reward every event with the full log theta however small its
// hazard, which makes the log-posterior unbounded along a higher cure
// intensity and a lower baseline. log_hazard is called only then.
template <class log_hazard_fn>
inline double log_latent_density(double surv, double hazard, double h,
                                 log_hazard_fn&& log_hazard) {
  const double dens = surv * hazard;
  if (!(dens < density_floor)) return std::log(dens);  // NaN passes
  return log_latent_density_direct(log_hazard(), h);
}

// The cumulative baseline hazard at the end of each bin from the bins'
// hazards binned(b): each binned(b) x width added in bin order.
inline void cumulate_bins(const cure_data& d, const double* binned,
                          double* cum) {
  const std::size_t nb = static_cast<std::size_t>(d.nbins);
  cum[0] = binned[0] * d.width;
  for (std::size_t b = 1; b < nb; ++b) cum[b] = cum[b - 1] + binned[b] * d.width;
}

// The same with binned = exp(sbm_bd phi).
inline void cumulative_baseline(const cure_data& d, const double* phi,
                                double* binned, double* cum) {
  exp_linear(d.sbm_bd, static_cast<std::size_t>(d.nbins), d.nsplines_bd, phi,
             binned);
  cumulate_bins(d, binned, cum);
}

// Whether Cox record k continues the theta record before it: a theta
// record runs up to the next record whose begin is 0.
struct continues_theta_record {
  const double* begin;
  std::size_t ncox;
  bool operator()(std::size_t k) const { return k < ncox && begin[k] != 0; }
};

// H of the theta record that starts at Cox record first and takes the
// records k after it while in_record(k): the first record's hazard from the
// origin, then each later record's increment over its predecessor's bin,
// added in record order to a sum that starts at +0 (so that a single record
// whose hazard is -0 gives +0). *end is set one past its last record.
// cov_first holds the cov of records first, first + 1, ...
template <class in_record_fn>
inline double theta_record_hazard_from(const double* cum,
                                       const double* cov_first,
                                       const int* upto, std::size_t first,
                                       in_record_fn&& in_record,
                                       std::size_t* end) {
  double h = 0.0;
  h += cov_first[0] * cum[upto[first] - 1];
  std::size_t k = first + 1;
  for (; in_record(k); ++k)
    h += (cum[upto[k] - 1] - cum[upto[k - 1] - 1]) * cov_first[k - first];
  *end = k;
  return h;
}

// The same with cov indexed by record.
template <class in_record_fn>
inline double theta_record_hazard(const double* cum, const double* cov,
                                  const int* upto, std::size_t first,
                                  in_record_fn&& in_record, std::size_t* end) {
  return theta_record_hazard_from(cum, cov + first, upto, first,
                                  std::forward<in_record_fn>(in_record), end);
}

// log of the latent hazard at Cox record `last`: eta the spline predictor
// there, plus the latent-time predictor.
inline double last_record_log_hazard(const cure_data& d, std::size_t last,
                                     double eta, const double* lambda) {
  const std::size_t ncox = static_cast<std::size_t>(d.number_of_record_cox);
  return eta + linear_row(d.w, ncox, last, d.nlambda, lambda);
}

// log f of a subject's last theta record at its last Cox record `last`: h
// and surv that record's cumulative latent hazard and survival, eta the
// spline predictor at `last` and exp_eta its exp, cov_last the exp of the
// latent-time predictor there.
inline double last_record_log_density(const cure_data& d, std::size_t last,
                                      double surv, double h, double eta,
                                      double exp_eta, double cov_last,
                                      const double* lambda) {
  return log_latent_density(surv, exp_eta * cov_last, h, [&] {
    return last_record_log_hazard(d, last, eta, lambda);
  });
}

// A subject's log-likelihood term: tools the sum of F theta over its theta
// records, log_theta and log_density those of its last theta record, event
// the event indicator at its last Cox record.
inline double subject_term(double tools, double log_theta, double log_density,
                           double event, const frailty_par& f) {
  double z;
  const double ll = log_laplace(tools, f, &z);
  const double l1 = ((log_theta + log_density) - std::log(z) * f.repf2) + ll;
  return (1.0 - event) * ll + event * l1;
}

}  // namespace curesampler

#endif
