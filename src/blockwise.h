// Block-wise evaluation of the log-posterior for the chain driver: it keeps,
// for the current state, every intermediate quantity that a block leaves
// alone, and recomputes for a proposal only what that block changes. Every
// value is the one a full evaluation gives, to the bit: the same operations
// in the same order, the per-subject sum still over all subjects in order.
#ifndef CURESAMPLER_BLOCKWISE_H
#define CURESAMPLER_BLOCKWISE_H

#include "curesampler.h"

namespace curesampler {

class block_evaluator {
 public:
  block_evaluator(const cure_data& d, const double* phi_cur,
                  const double* beta_cur, const double* lambda_cur,
                  const double* frailty1_cur, const double* frailty2_cur);
  bool allocate() noexcept;
  double start(double pen);
  double eval_phi(const double* phi_prop, double pen);
  double refresh(double pen);
  double eval_beta(const double* beta_prop);
  double eval_lambda(const double* lambda_prop);
  double eval_frailty1(double f1);
  double eval_frailty2(double f2);
  // The proposal of block b (1 to 5) was accepted: its quantities become the
  // current ones.
  void keep(int b);

 private:
  // Quantities that depend on the spline coefficients alone.
  struct phi_part {
    std::vector<double> cum;       // running sum of the binned baseline, nbins
    std::vector<double> exp_last;  // exp(sb_bd . phi) at each subject's last record
    double q = 0.0;                // quadratic form of the penalty
  };
  // Quantities of the theta records and subjects that the baseline and the
  // latent-time covariates determine.
  struct latent_part {
    std::vector<double> one_minus_surv;  // 1 - S_t, per theta record
    std::vector<double> log_density;     // log f of each subject's last record
  };
  struct subject_part {
    std::vector<double> tools;  // per subject
  };

  void compute_phi(const double* phi, phi_part& out);
  void compute_cov(const double* lambda, std::vector<double>& cov);
  void compute_theta(const double* beta, std::vector<double>& theta,
                     std::vector<double>& log_theta);
  void compute_latent(const phi_part& p, const std::vector<double>& cov,
                      latent_part& out);
  void compute_tools(const latent_part& l, const std::vector<double>& theta,
                     std::vector<double>& tools);
  double subject_sum(const std::vector<double>& tools,
                     const std::vector<double>& log_theta,
                     const std::vector<double>& log_density,
                     const frailty_par& f) const;
  double total(double loglik, double t1, double t5, double t6, double t7) const {
    return log_posterior_sum(loglik, t1, t5, t6, t7);
  }
  double priors_t5(const double* beta, const double* lambda) const;

  const cure_data& d_;
  const double* phi_cur_;
  const double* beta_cur_;
  const double* lambda_cur_;
  const double* f1_cur_;
  const double* f2_cur_;

  // Fixed structure of the layout, found once.
  std::vector<int> theta_first_;    // first Cox record of each theta record
  std::vector<int> theta_last_;     // last Cox record of each theta record
  std::vector<int> subject_theta_;  // one past the last theta record of subject i
  std::vector<int> subject_last_;   // last Cox record of each subject
  std::vector<double> event_last_;  // event at each subject's last record
  std::vector<double> sb_last_;     // rows of sb_bd at subject_last_, nsub x nspl
  std::vector<int> bin_;            // upto - 1 per Cox record

  // Current state and the buffers of a proposal.
  phi_part phi_, phi_prop_;
  std::vector<double> cov_, cov_prop_;
  std::vector<double> theta_, theta_prop_, log_theta_, log_theta_prop_;
  latent_part latent_, latent_prop_;
  subject_part subj_, subj_prop_;
  std::vector<double> scratch_;  // nbins, for the binned baseline
  frailty_par frailty_{}, frailty_prop_{};
  double pen_ = 0.0;
  double loglik_ = 0.0, t1_ = 0.0, t5_ = 0.0, t6_ = 0.0, t7_ = 0.0;
  double loglik_prop_ = 0.0, t1_prop_ = 0.0, t5_prop_ = 0.0, t6_prop_ = 0.0,
         t7_prop_ = 0.0;
};

}  // namespace curesampler

#endif
