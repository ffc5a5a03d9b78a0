// Block-wise evaluation of the log-posterior for the chain driver.
#include "blockwise.h"

#include <cmath>
#include <utility>

namespace curesampler {

namespace {
constexpr double density_floor = 1.0000000116860974e-07;  // 1e-7f
}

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
    if (!take(p->cum, nb) || !take(p->exp_last, ns)) return false;
  for (latent_part* l : {&latent_, &latent_prop_})
    if (!take(l->one_minus_surv, nt) || !take(l->log_density, ns)) return false;
  for (subject_part* s : {&subj_, &subj_prop_})
    if (!take(s->tools, ns)) return false;
  if (!take(cov_, nc) || !take(cov_prop_, nc) || !take(theta_, nt) ||
      !take(theta_prop_, nt) || !take(log_theta_, ns) ||
      !take(log_theta_prop_, ns) || !take(scratch_, nb) ||
      !take(theta_first_, nt) || !take(theta_last_, nt) ||
      !take(subject_theta_, ns) || !take(subject_last_, ns) ||
      !take(event_last_, ns) || !take(sb_last_, ns * np) || !take(bin_, nc))
    return false;

  // The theta records and subjects as the walk over the records finds them
  // (the layout has passed check_layout).
  std::size_t k = 0, t = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    const int count = d_.number_of_measurement_psubject[i];
    for (int j = 1; j <= count;) {
      theta_first_[t] = static_cast<int>(k);
      ++j;
      while (k + 1 < nc && d_.begin[k + 1] != 0) {
        ++k;
        ++j;
      }
      theta_last_[t] = static_cast<int>(k);
      ++k;
      ++t;
    }
    subject_theta_[i] = static_cast<int>(t);
    subject_last_[i] = static_cast<int>(k - 1);
    event_last_[i] = d_.event[k - 1];
  }
  for (std::size_t r = 0; r < nc; ++r) bin_[r] = d_.upto[r] - 1;
  for (std::size_t j = 0; j < np; ++j)
    for (std::size_t i = 0; i < ns; ++i)
      sb_last_[i + j * ns] =
          d_.sb_bd[static_cast<std::size_t>(subject_last_[i]) + j * nc];
  return true;
}

void block_evaluator::compute_phi(const double* phi, phi_part& out) {
  const std::size_t nb = static_cast<std::size_t>(d_.nbins);
  double* bh = scratch_.data();
  exp_linear(d_.sbm_bd, nb, d_.nsplines_bd, phi, bh);
  double* cum = out.cum.data();
  cum[0] = bh[0] * d_.width;
  for (std::size_t b = 1; b < nb; ++b) cum[b] = cum[b - 1] + bh[b] * d_.width;
  // Only the last record of each subject needs its latent hazard.
  exp_linear(sb_last_.data(), static_cast<std::size_t>(d_.number_of_subject),
             d_.nsplines_bd, phi, out.exp_last.data());
  out.q = quad_form(d_.penalty_bd, d_.rank_penalty, phi);
}

void block_evaluator::compute_cov(const double* lambda,
                                  std::vector<double>& cov) {
  exp_linear(d_.w, static_cast<std::size_t>(d_.number_of_record_cox),
             d_.nlambda, lambda, cov.data());
}

void block_evaluator::compute_theta(const double* beta,
                                    std::vector<double>& theta,
                                    std::vector<double>& log_theta) {
  exp_linear(d_.x, static_cast<std::size_t>(d_.number_of_record_theta),
             d_.nbeta, beta, theta.data());
  const std::size_t ns = static_cast<std::size_t>(d_.number_of_subject);
  for (std::size_t i = 0; i < ns; ++i)
    log_theta[i] = std::log(theta[static_cast<std::size_t>(subject_theta_[i]) - 1]);
}

void block_evaluator::compute_latent(const phi_part& p,
                                     const std::vector<double>& cov,
                                     latent_part& out) {
  const double* cum = p.cum.data();
  const double* cv = cov.data();
  const int* bin = bin_.data();
  double* oms = out.one_minus_surv.data();
  const std::size_t ns = static_cast<std::size_t>(d_.number_of_subject);
  std::size_t t = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    const std::size_t tend = static_cast<std::size_t>(subject_theta_[i]);
    double surv = 0.0;
    for (; t < tend; ++t) {
      const int first = theta_first_[t];
      const int last = theta_last_[t];
      double h = 0.0;
      h += cv[first] * cum[bin[first]];
      for (int k = first + 1; k <= last; ++k)
        h += (cum[bin[k]] - cum[bin[k - 1]]) * cv[k];
      surv = std::exp(-h);
      oms[t] = 1.0 - surv;
    }
    // The latent density of the subject's last theta record.
    const double lh = p.exp_last[i] * cv[subject_last_[i]];
    double dens = surv * lh;
    if (dens < density_floor) dens = density_floor;
    out.log_density[i] = std::log(dens);
  }
}

void block_evaluator::compute_tools(const latent_part& l,
                                    const std::vector<double>& theta,
                                    std::vector<double>& tools) {
  const double* oms = l.one_minus_surv.data();
  const double* th = theta.data();
  const std::size_t ns = static_cast<std::size_t>(d_.number_of_subject);
  std::size_t t = 0;
  for (std::size_t i = 0; i < ns; ++i) {
    const std::size_t tend = static_cast<std::size_t>(subject_theta_[i]);
    double s = 0.0;
    for (; t < tend; ++t) s = s + oms[t] * th[t];
    tools[i] = s;
  }
}

double block_evaluator::subject_sum(const std::vector<double>& tools,
                                    const std::vector<double>& log_theta,
                                    const std::vector<double>& log_density,
                                    const frailty_par& f) const {
  const std::size_t ns = static_cast<std::size_t>(d_.number_of_subject);
  const double* e = event_last_.data();
  double loglik = 0.0;
  for (std::size_t i = 0; i < ns; ++i) {
    double z;
    const double ll = log_laplace(tools[i], f, &z);
    const double l1 =
        ((log_theta[i] + log_density[i]) - std::log(z) * f.repf2) + ll;
    loglik = loglik + ((1.0 - e[i]) * ll + e[i] * l1);
  }
  return loglik;
}

double block_evaluator::priors_t5(const double* beta,
                                  const double* lambda) const {
  const double t5 = regression_prior(beta, d_.nbeta, 0.0, d_.sd_cov);
  return regression_prior(lambda, d_.nlambda, t5, d_.sd_cov);
}

double block_evaluator::start(double pen) {
  compute_phi(phi_cur_, phi_);
  compute_cov(lambda_cur_, cov_);
  compute_theta(beta_cur_, theta_, log_theta_);
  compute_latent(phi_, cov_, latent_);
  compute_tools(latent_, theta_, subj_.tools);
  frailty_ = frailty_parameters(*f1_cur_, *f2_cur_);
  loglik_ = subject_sum(subj_.tools, log_theta_, latent_.log_density, frailty_);
  t5_ = priors_t5(beta_cur_, lambda_cur_);
  t6_ = frailty_prior(*f1_cur_, d_.sd_frailty);
  t7_ = frailty_prior(*f2_cur_, d_.sd_frailty);
  return refresh(pen);
}

double block_evaluator::refresh(double pen) {
  pen_ = pen;
  t1_ = -((phi_.q * pen) * 0.5);
  return total(loglik_, t1_, t5_, t6_, t7_);
}

double block_evaluator::eval_phi(const double* phi_prop, double pen) {
  compute_phi(phi_prop, phi_prop_);
  compute_latent(phi_prop_, cov_, latent_prop_);
  compute_tools(latent_prop_, theta_, subj_prop_.tools);
  loglik_prop_ =
      subject_sum(subj_prop_.tools, log_theta_, latent_prop_.log_density, frailty_);
  t1_prop_ = -((phi_prop_.q * pen) * 0.5);
  return total(loglik_prop_, t1_prop_, t5_, t6_, t7_);
}

double block_evaluator::eval_beta(const double* beta_prop) {
  compute_theta(beta_prop, theta_prop_, log_theta_prop_);
  compute_tools(latent_, theta_prop_, subj_prop_.tools);
  loglik_prop_ = subject_sum(subj_prop_.tools, log_theta_prop_,
                             latent_.log_density, frailty_);
  t5_prop_ = priors_t5(beta_prop, lambda_cur_);
  return total(loglik_prop_, t1_, t5_prop_, t6_, t7_);
}

double block_evaluator::eval_lambda(const double* lambda_prop) {
  compute_cov(lambda_prop, cov_prop_);
  compute_latent(phi_, cov_prop_, latent_prop_);
  compute_tools(latent_prop_, theta_, subj_prop_.tools);
  loglik_prop_ = subject_sum(subj_prop_.tools, log_theta_,
                             latent_prop_.log_density, frailty_);
  t5_prop_ = priors_t5(beta_cur_, lambda_prop);
  return total(loglik_prop_, t1_, t5_prop_, t6_, t7_);
}

double block_evaluator::eval_frailty1(double f1) {
  frailty_prop_ = frailty_parameters(f1, *f2_cur_);
  loglik_prop_ =
      subject_sum(subj_.tools, log_theta_, latent_.log_density, frailty_prop_);
  t6_prop_ = frailty_prior(f1, d_.sd_frailty);
  return total(loglik_prop_, t1_, t5_, t6_prop_, t7_);
}

double block_evaluator::eval_frailty2(double f2) {
  frailty_prop_ = frailty_parameters(*f1_cur_, f2);
  loglik_prop_ =
      subject_sum(subj_.tools, log_theta_, latent_.log_density, frailty_prop_);
  t7_prop_ = frailty_prior(f2, d_.sd_frailty);
  return total(loglik_prop_, t1_, t5_, t6_, t7_prop_);
}

void block_evaluator::keep(int b) {
  loglik_ = loglik_prop_;
  switch (b) {
    case 1:
      std::swap(phi_, phi_prop_);
      std::swap(latent_, latent_prop_);
      std::swap(subj_, subj_prop_);
      t1_ = t1_prop_;
      break;
    case 2:
      theta_.swap(theta_prop_);
      log_theta_.swap(log_theta_prop_);
      std::swap(subj_, subj_prop_);
      t5_ = t5_prop_;
      break;
    case 3:
      cov_.swap(cov_prop_);
      std::swap(latent_, latent_prop_);
      std::swap(subj_, subj_prop_);
      t5_ = t5_prop_;
      break;
    case 4:
      frailty_ = frailty_prop_;
      t6_ = t6_prop_;
      break;
    case 5:
      frailty_ = frailty_prop_;
      t7_ = t7_prop_;
      break;
    default:
      break;
  }
}

}  // namespace curesampler
