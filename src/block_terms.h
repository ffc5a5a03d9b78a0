// The arithmetic of the block-wise evaluation (block_evaluator.h), a
// policy fixed at compile time, one per contract:
//   exact_terms      (promtimectd_): every value is the one a full
//                    evaluation gives, to the bit: the same operations in
//                    the same order, the per-subject sum still over all
//                    subjects in order;
//   log_space_terms  (the adaptive driver): the Laplace transform through
//                    log1p and expm1, log theta as the linear predictor and
//                    log f as log hazard - H rather than logs of their exps,
//                    and each exp and log of the bins or of a chunk's
//                    records or subjects taken four at a time
//                    (vector_math.h). Fewer and cheaper
//                    calls, as exact, but not the bits of a full evaluation.
// Each policy's kernels act on one chunk of subjects at a time and on the
// parts of the state below, which the evaluator keeps for the current point
// and for a proposal.
#ifndef CURESAMPLER_BLOCK_TERMS_H
#define CURESAMPLER_BLOCK_TERMS_H

#include <cmath>
#include <cstddef>
#include <vector>

#include "curesampler.h"
#include "record_map.h"
#include "vector_math.h"

namespace curesampler {
namespace blockwise {

// What the spline coefficients alone determine.
struct phi_part {
  std::vector<double> cum;       // running sum of the binned baseline, nbins
  std::vector<double> eta_last;  // sb_bd . phi at each subject's last record
  std::vector<double> exp_last;  // its exp (exact_terms only)
  double q = 0.0;                // quadratic form of the penalty
};
// What the baseline and the latent-time covariates determine.
struct latent_part {
  std::vector<double> one_minus_surv;  // 1 - S_t, per theta record
  std::vector<double> log_density;     // log f of each subject's last theta record
};
// What the cure coefficients determine.
struct cure_part {
  std::vector<double> theta;      // per theta record
  std::vector<double> log_theta;  // of each subject's last theta record
};

// tools of each of the chunk's subjects: the sum of F theta over its theta
// records, in record order.
void subject_sums(const record_map& m, const chunk& c, const double* oms,
                  const double* theta, double* tools);

}  // namespace blockwise

// Each contract's kernels, all static, as the evaluator calls them:
//   last_row(eta, exp_out): what the contract keeps of the predictor eta at
//     a subject's last record beside eta itself;
//   bin_exp(v, n): v[b] = exp(v[b]), the bins' hazards from their
//     predictors;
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
  using record_map = blockwise::record_map;
  using chunk = blockwise::chunk;
  static void last_row(double eta, double& exp_out) { exp_out = std::exp(eta); }
  static void bin_exp(double* v, std::size_t n) {
    for (std::size_t b = 0; b < n; ++b) v[b] = std::exp(v[b]);
  }
  static void cov_rows(const record_map& m, const chunk& c,
                       const double* lambda, double* cov, double* lin_last);
  static void cure_rows(const record_map& m, const chunk& c,
                        const double* beta, blockwise::cure_part& out);
  static double walk(const record_map& m, const chunk& c,
                     const blockwise::phi_part& p, const double* cov,
                     const double* lin_last, const double* lambda,
                     const blockwise::cure_part& cp,
                     blockwise::latent_part& out, std::vector<double>& tools,
                     const frailty_par& f);
  static double terms(const record_map& m, const chunk& c,
                      const double* tools, const double* log_theta,
                      const double* log_density, const frailty_par& f);
};

struct log_space_terms {
  using record_map = blockwise::record_map;
  using chunk = blockwise::chunk;
  static void last_row(double, double&) {}
  static void bin_exp(double* v, std::size_t n) { exp_array(v, v, n); }
  static void cov_rows(const record_map& m, const chunk& c,
                       const double* lambda, double* cov, double* lin_last);
  static void cure_rows(const record_map& m, const chunk& c,
                        const double* beta, blockwise::cure_part& out);
  static double walk(const record_map& m, const chunk& c,
                     const blockwise::phi_part& p, const double* cov,
                     const double* lin_last, const double* lambda,
                     const blockwise::cure_part& cp,
                     blockwise::latent_part& out, std::vector<double>& tools,
                     const frailty_par& f);
  static double terms(const record_map& m, const chunk& c,
                      const double* tools, const double* log_theta,
                      const double* log_density, const frailty_par& f);
};

}  // namespace curesampler

#endif
