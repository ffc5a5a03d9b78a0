// The Markov chain driver: five adaptive Metropolis blocks and two gamma
// draws per sweep.
#include "fp_contract.h"

#include <cstdio>

#include "curesampler.h"
#include "blockwise.h"
#include "interrupt.h"
#include "services.h"

namespace curesampler {

namespace {

// Acceptance targets, single-precision constants widened to double.
constexpr double targetrate = 0.4399999976158142;      // 0.44f, blocks 4, 5
constexpr double targetratemult = 0.23000000417232513;  // 0.23f, blocks 1-3

// Scores every proposal with a full evaluation of the log-posterior: the
// reference the block-wise evaluator is tested against.
class full_evaluator {
 public:
  full_evaluator(const cure_data& d, const double* phi_cur,
                 const double* beta_cur, const double* lambda_cur,
                 const double* frailty1_cur, const double* frailty2_cur)
      : d_(d), phi_(phi_cur), beta_(beta_cur), lambda_(lambda_cur),
        f1_(frailty1_cur), f2_(frailty2_cur) {}
  bool allocate() noexcept { return wk_.allocate(d_); }
  double start(double pen) { return refresh(pen); }
  double eval_phi(const double* phi_prop, double pen) {
    return eval(phi_prop, pen, *f1_, *f2_, beta_, lambda_);
  }
  double refresh(double pen) {
    pen_ = pen;
    return eval(phi_, pen, *f1_, *f2_, beta_, lambda_);
  }
  double eval_beta(const double* beta_prop) {
    return eval(phi_, pen_, *f1_, *f2_, beta_prop, lambda_);
  }
  double eval_lambda(const double* lambda_prop) {
    return eval(phi_, pen_, *f1_, *f2_, beta_, lambda_prop);
  }
  double eval_frailty1(double f1) {
    return eval(phi_, pen_, f1, *f2_, beta_, lambda_);
  }
  double eval_frailty2(double f2) {
    return eval(phi_, pen_, *f1_, f2, beta_, lambda_);
  }
  // The driver's current arrays already hold an accepted state.
  void keep(mh_block) {}

 private:
  double eval(const double* phi, double pen, double f1, double f2,
              const double* beta, const double* lambda) {
    const cure_state s{phi, pen, f1, f2, beta, lambda};
    return logpost_eval(d_, s, wk_);
  }
  const cure_data& d_;
  const double* phi_;
  const double* beta_;
  const double* lambda_;
  const double* f1_;
  const double* f2_;
  double pen_ = 0.0;
  logpost_work wk_;
};

// The working arrays of one multivariate Metropolis block: current,
// proposed, normal draws, Cholesky factor and the product L z.
struct block_arrays {
  std::vector<double> cur, prop, z, l, t;
  bool allocate(std::size_t np, std::size_t ne) noexcept {
    return take(cur, np) && take(prop, np) && take(z, ne) &&
           take(l, ne * ne) && take(t, ne);
  }
};

struct chain_status {
  enum code_t { ok, no_memory, not_pd_phi, not_pd_beta, not_pd_lambda } code;
  int detail;
};

// The accept flag of block b at sweep row r.
int* accept_of(const promtimectd_args& a, std::size_t it, std::size_t r,
               mh_block b) {
  return a.accept + r + static_cast<std::size_t>(b) * it;
}

template <class evaluator>
chain_status run_chain(const promtimectd_args& a, const cure_data& d,
                       chain_services& svc) {
  const int iteration = *a.iteration;
  const int nspl = d.nsplines_bd;
  const int nse = *a.n_splines_estimate;
  const int nbeta = d.nbeta;
  const int nlambda = d.nlambda;
  const int rank = d.rank_penalty;
  const std::size_t it = static_cast<std::size_t>(iteration);

  block_arrays phi, beta, lambda;
  if (!phi.allocate(nspl, nse) || !beta.allocate(nbeta, nbeta) ||
      !lambda.allocate(nlambda, nlambda))
    return chain_status{chain_status::no_memory, 0};
  // Factor first, so that a covariance that is not positive definite is
  // refused before any output is written.
  int info = cholesky_factor(phi.l.data(), nse, a.sigma_phi_bd);
  if (info != 0) return chain_status{chain_status::not_pd_phi, info};
  info = cholesky_factor(beta.l.data(), nbeta, a.sigma_beta);
  if (info != 0) return chain_status{chain_status::not_pd_beta, info};
  info = cholesky_factor(lambda.l.data(), nlambda, a.sigma_lambda);
  if (info != 0) return chain_status{chain_status::not_pd_lambda, info};

  double frailty1_cur = a.frailty1_init[0];
  double frailty2_cur = a.frailty2_init[0];
  evaluator ev(d, phi.cur.data(), beta.cur.data(), lambda.cur.data(),
               &frailty1_cur, &frailty2_cur);
  if (!ev.allocate()) return chain_status{chain_status::no_memory, 0};

  const int one = 1;
  for (int k = 0; k < nspl; ++k) phi.cur[k] = a.phi_bd_init[k];
  a.pen_bd[0] = *a.pen_bd_init;
  a.delta_bd[0] = *a.delta_bd_init;
  for (int k = 0; k < nbeta; ++k) beta.cur[k] = a.beta_init[k];
  for (int k = 0; k < nlambda; ++k) lambda.cur[k] = a.lambda_init[k];
  double phi_sd = *a.phi_bd_init_sd_prop;
  double beta_sd = *a.beta_init_sd_prop;
  double lambda_sd = *a.lambda_init_sd_prop;
  double frailty1_sd = *a.frailty1_init_sd_prop;
  double frailty2_sd = *a.frailty2_init_sd_prop;
  double lcur = ev.start(a.pen_bd[0]);
  double lprop = 0.0;
  double frailty1_prop = 0.0, frailty2_prop = 0.0;
  double prop_frailty1 = 0.0, prop_frailty2 = 0.0;
  const double nu = *a.nu_bd;
  const int updatesd = *a.updatesd;

  // Six evaluations a sweep.
  const std::size_t every = interrupt_every(d, 6);

  for (int cpt = 1; cpt <= iteration; ++cpt) {
    const std::size_t r = static_cast<std::size_t>(cpt) - 1;
    int* acc = accept_of(a, it, r, mh_block::phi_bd);

    // The sampled spline coefficients; the fixed ones ride at 10.
    svc.normals(nse, phi.z.data());
    mat_vec(phi.l.data(), nse, phi.z.data(), phi.t.data());
    for (int k = 0; k < nse; ++k) phi.prop[k] = phi.cur[k] + phi_sd * phi.t[k];
    for (int k = nse; k < nspl; ++k) phi.prop[k] = 10.0;
    lprop = ev.eval_phi(phi.prop.data(), a.pen_bd[r]);
    mhstep_(&nspl, phi.cur.data(), &lcur, phi.prop.data(), &lprop, &cpt,
            &updatesd, a.phi_bd_init_sd_prop, &phi_sd, &targetratemult, acc);
    if (*acc) ev.keep(mh_block::phi_bd);
    for (int k = 0; k < nspl; ++k) a.phi_bd[r + k * it] = phi.cur[k];

    // pen_bd, then delta_bd, from their gamma full conditionals. The rate
    // of pen_bd holds the sum nu_bd + delta_bd.
    const double updateapen_bd = (static_cast<double>(rank) + nu) * 0.5;
    const double q = quad_form(d.penalty_bd, rank, phi.cur.data());
    const double updatebpen_bd = ((nu + a.delta_bd[r]) + q) * 0.5;
    a.pen_bd[r + 1] = svc.gamma(updateapen_bd, updatebpen_bd);
    const double updatea_delta_bd = 0.5 * nu + *a.adelta_bd;
    const double updateb_delta_bd = nu * a.pen_bd[r + 1] * 0.5 + *a.bdelta_bd;
    a.delta_bd[r + 1] = svc.gamma(updatea_delta_bd, updateb_delta_bd);
    lcur = ev.refresh(a.pen_bd[r + 1]);

    // beta.
    acc = accept_of(a, it, r, mh_block::beta);
    svc.normals(nbeta, beta.z.data());
    mat_vec(beta.l.data(), nbeta, beta.z.data(), beta.t.data());
    for (int k = 0; k < nbeta; ++k)
      beta.prop[k] = beta.cur[k] + beta_sd * beta.t[k];
    lprop = ev.eval_beta(beta.prop.data());
    mhstep_(&nbeta, beta.cur.data(), &lcur, beta.prop.data(), &lprop, &cpt,
            &updatesd, a.beta_init_sd_prop, &beta_sd, &targetratemult, acc);
    if (*acc) ev.keep(mh_block::beta);
    for (int k = 0; k < nbeta; ++k) a.beta[r + k * it] = beta.cur[k];

    // lambda.
    acc = accept_of(a, it, r, mh_block::lambda);
    svc.normals(nlambda, lambda.z.data());
    mat_vec(lambda.l.data(), nlambda, lambda.z.data(), lambda.t.data());
    for (int k = 0; k < nlambda; ++k)
      lambda.prop[k] = lambda.cur[k] + lambda_sd * lambda.t[k];
    lprop = ev.eval_lambda(lambda.prop.data());
    mhstep_(&nlambda, lambda.cur.data(), &lcur, lambda.prop.data(), &lprop,
            &cpt, &updatesd, a.lambda_init_sd_prop, &lambda_sd,
            &targetratemult, acc);
    if (*acc) ev.keep(mh_block::lambda);
    for (int k = 0; k < nlambda; ++k) a.lambda[r + k * it] = lambda.cur[k];

    // frailty1.
    acc = accept_of(a, it, r, mh_block::frailty1);
    svc.normals(1, &prop_frailty1);
    frailty1_prop = frailty1_cur + frailty1_sd * prop_frailty1;
    lprop = ev.eval_frailty1(frailty1_prop);
    mhstep_(&one, &frailty1_cur, &lcur, &frailty1_prop, &lprop, &cpt,
            &updatesd, a.frailty1_init_sd_prop, &frailty1_sd, &targetrate,
            acc);
    if (*acc) ev.keep(mh_block::frailty1);
    a.frailty1[r] = frailty1_cur;

    // frailty2.
    acc = accept_of(a, it, r, mh_block::frailty2);
    svc.normals(1, &prop_frailty2);
    frailty2_prop = frailty2_cur + frailty2_sd * prop_frailty2;
    lprop = ev.eval_frailty2(frailty2_prop);
    mhstep_(&one, &frailty2_cur, &lcur, &frailty2_prop, &lprop, &cpt,
            &updatesd, a.frailty2_init_sd_prop, &frailty2_sd, &targetrate,
            acc);
    if (*acc) ev.keep(mh_block::frailty2);
    a.frailty2[r] = frailty2_cur;

    if (static_cast<std::size_t>(cpt) % every == 0) svc.check_interrupt();
  }
  return chain_status{chain_status::ok, 0};
}

bool check_chain_args(const promtimectd_args& a, const cure_data& d,
                      char* msg, std::size_t len) {
  if (*a.iteration < 0) {
    std::snprintf(msg, len, "iteration = %d must not be negative", *a.iteration);
    return false;
  }
  if (*a.n_splines_estimate < 0) {
    std::snprintf(msg, len, "n_splines_estimate = %d must not be negative",
                  *a.n_splines_estimate);
    return false;
  }
  if (!check_layout(d, msg, len)) return false;
  if (*a.n_splines_estimate > d.nsplines_bd) {
    std::snprintf(msg, len, "n_splines_estimate = %d exceeds nsplines_bd = %d",
                  *a.n_splines_estimate, d.nsplines_bd);
    return false;
  }
  return true;
}

void describe(const chain_status& st, char* msg, std::size_t len) {
  if (st.code == chain_status::no_memory) {
    std::snprintf(msg, len, "could not allocate working storage");
    return;
  }
  const char* name = st.code == chain_status::not_pd_phi    ? "sigma_phi_bd"
                     : st.code == chain_status::not_pd_beta ? "sigma_beta"
                                                            : "sigma_lambda";
  std::snprintf(msg, len,
                "%s is not positive definite (the factorisation fails at "
                "leading minor %d)",
                name, st.detail);
}

}  // namespace

bool run_promtimectd(const promtimectd_args& a, bool full,
                     chain_services& services, char* msg, std::size_t len) {
  const cure_data d = data_of(a);
  if (!check_chain_args(a, d, msg, len)) return false;
  const chain_status st =
      full ? run_chain<full_evaluator>(a, d, services)
           : run_chain<block_evaluator<exact_terms>>(a, d, services);
  if (st.code == chain_status::ok) return true;
  describe(st, msg, len);
  return false;
}

}  // namespace curesampler
