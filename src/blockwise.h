// Block-wise evaluation of the log-posterior for the chain driver: it keeps,
// for the current state, every intermediate quantity that a block leaves
// alone, and recomputes for a proposal only what that block changes. Every
// value is the one a full evaluation gives, to the bit: the same operations
// in the same order, the per-subject sum still over all subjects in order.
// The adaptive driver may cut the subjects into chunks of a fixed size: each
// chunk's subjects are then summed in order, and the chunk sums added in
// chunk order, so that the value does not depend on which thread of a team
// scores which chunk, nor on how many threads there are.
#ifndef CURESAMPLER_BLOCKWISE_H
#define CURESAMPLER_BLOCKWISE_H

#include <cstddef>

#include "curesampler.h"
#include "model.h"
#include "threads.h"

namespace curesampler {

// The chain's five Metropolis blocks, in the order of the columns of its
// accept matrix.
enum class mh_block : int { phi_bd, beta, lambda, frailty1, frailty2 };

class block_evaluator {
 public:
  block_evaluator(const cure_data& d, const double* phi_cur,
                  const double* beta_cur, const double* lambda_cur,
                  const double* frailty1_cur, const double* frailty2_cur);
  // Before allocate(): score the subjects in chunks of `chunk_subjects`
  // (0: all in one, as a full evaluation does), over `team` when it is not
  // null.
  void use_chunks(std::size_t chunk_subjects, thread_team* team) {
    chunk_subjects_ = chunk_subjects;
    team_ = team;
  }
  bool allocate() noexcept;
  double start(double pen);
  double eval_phi(const double* phi_prop, double pen);
  double refresh(double pen);
  double eval_beta(const double* beta_prop);
  double eval_lambda(const double* lambda_prop);
  double eval_frailty1(double f1);
  double eval_frailty2(double f2);
  // The proposal of block b was accepted: its quantities become the current
  // ones.
  void keep(mh_block b);
  // All parameters proposed at once, and that proposal accepted.
  double eval_joint(const double* phi, const double* beta,
                    const double* lambda, double f1, double f2, double pen);
  void keep_joint();
  // Work in log space: the Laplace transform through log1p and expm1, log
  // theta as the linear predictor and log f as log hazard - H rather than
  // logs of their exps, and each exp and log of a chunk's records or
  // subjects taken four at a time (vector_math.h). Fewer and cheaper calls,
  // as exact, but not the bits of a full evaluation.
  void use_log_space() { log_space_ = true; }

 private:
  // What the spline coefficients alone determine.
  struct phi_part {
    std::vector<double> cum;       // running sum of the binned baseline, nbins
    std::vector<double> eta_last;  // sb_bd . phi at each subject's last record
    std::vector<double> exp_last;  // its exp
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

  // Subjects s0..s1-1, their theta records t0..t1-1 and Cox records
  // k0..k1-1.
  struct chunk {
    std::size_t s0, s1, t0, t1, k0, k1;
  };
  // Runs f(c, i) for every chunk c, i its index, over the team if any.
  template <class F>
  void for_chunks(F&& f) {
    auto one = [&](std::size_t i) { f(chunks_[i], i); };
    if (team_ == nullptr) {
      for (std::size_t i = 0; i < chunks_.size(); ++i) one(i);
    } else {
      team_->for_each(chunks_.size(), one);
    }
  }
  // The chunk sums added in chunk order (to +0, so that one chunk gives its
  // own sum to the bit).
  double chunk_total() const;

  void baseline_bins(const double* phi, phi_part& out);
  void exp_last_rows(const chunk& c, const double* phi, bool finite,
                     double* eta_out, double* out) const;
  // The walk over a chunk's theta records with its subjects' terms, for a
  // new baseline or new latent-time covariates.
  // cov: exp of the latent-time predictors per Cox record; lin_last: the
  // predictor at each subject's last record (log space only).
  double walk(const chunk& c, const phi_part& p, const double* cov,
              const double* lin_last, const double* lambda,
              const cure_part& cp, latent_part& out,
              std::vector<double>& tools, const frailty_par& f) const;
  double walk_log_space(const chunk& c, const phi_part& p, const double* cov,
                        const double* lin_last, const cure_part& cp,
                        latent_part& out, std::vector<double>& tools,
                        const frailty_par& f) const;
  // cov and, in log space, lin_last of the chunk.
  void cov_rows(const chunk& c, const double* lambda, double* cov,
                double* lin_last) const;
  // tools of each of the chunk's subjects: the sum of F theta over its
  // theta records, in record order.
  void subject_sums(const chunk& c, const double* oms, const double* theta,
                    double* tools) const;
  // The sum of the chunk's subjects' terms, in subject order.
  double terms_sum(const chunk& c, const double* tools,
                   const double* log_theta, const double* log_density,
                   const frailty_par& f) const;
  void compute_cure(const chunk& c, const double* beta, cure_part& out) const;
  bool log_space_ = false;
  double cure_terms(const chunk& c, const latent_part& l, const cure_part& cp,
                    std::vector<double>& tools) const;
  double frailty_terms(const chunk& c, const frailty_par& f) const;
  double priors_t5(const double* beta, const double* lambda) const;
  frailty_par frailty_of(double f1, double f2) const {
    return frailty_parameters(f1, f2, d_.frailty);
  }

  const cure_data& d_;
  const double* phi_cur_;
  const double* beta_cur_;
  const double* lambda_cur_;
  const double* f1_cur_;
  const double* f2_cur_;

  // Fixed structure of the layout, found once.
  std::vector<int> theta_end_;      // one past the last Cox record of theta record t
  std::vector<int> subject_theta_;  // one past the last theta record of subject i
  std::vector<double> event_last_;  // event at each subject's last record
  // Theta records beyond the cure threshold.
  std::vector<unsigned char> cured_;
  // Rows of sb_bd at the subjects' last records: their non-zero entries
  // (column, value), for coefficients that are all finite, where a zero
  // entry adds an exact zero to the linear predictor.
  std::vector<int> last_row_ptr_, last_col_;
  std::vector<double> last_val_;
  std::size_t chunk_subjects_ = 0;
  thread_team* team_ = nullptr;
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
       joint_lambda_same_ = false;
  double loglik_ = 0.0, t1_ = 0.0, t5_ = 0.0, t6_ = 0.0, t7_ = 0.0;
  double loglik_prop_ = 0.0, t1_prop_ = 0.0, t5_prop_ = 0.0, t6_prop_ = 0.0,
         t7_prop_ = 0.0;
};

}  // namespace curesampler

#endif
