// The Markov chain driver: five adaptive Metropolis blocks and two gamma
// draws per sweep.
#include <Rinternals.h>

#include <cstdio>

#include "curesampler.h"
#include "blockwise.h"
#include "r_unwind.h"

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
  void keep(int) {}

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

// One multivariate Metropolis block: current, proposed, normal draws,
// Cholesky factor and the product L z.
struct block {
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

// R's generator and interrupt check may longjmp (an interrupt, a time limit,
// an allocation failure in saving the seed); these run them where such a
// jump unwinds this chain's frames as a C++ exception.
void draw_normals(int n, double* x) {
  r_protected([&] { rnorm_(&n, x); });
}
void draw_gamma(double* ans, double shape, double rate) {
  const int one = 1;
  r_protected([&] { rgamma_(&one, ans, &shape, &rate); });
}
void check_interrupt() {
  r_protected([] { R_CheckUserInterrupt(); });
}

template <class evaluator>
chain_status run_chain(const chain_args& a) {
  const int iteration = *a.iteration;
  const int nspl = a.data.nsplines_bd;
  const int nse = *a.n_splines_estimate;
  const int nbeta = a.data.nbeta;
  const int nlambda = a.data.nlambda;
  const int rank = a.data.rank_penalty;
  const std::size_t it = static_cast<std::size_t>(iteration);

  block phi, beta, lambda;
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
  evaluator ev(a.data, phi.cur.data(), beta.cur.data(), lambda.cur.data(),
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

  // Check for an interrupt about every few million records processed.
  const std::size_t per_sweep =
      static_cast<std::size_t>(a.data.number_of_record_cox) + a.data.nbins +
      a.data.number_of_record_theta + 1;
  std::size_t every = (std::size_t{1} << 22) / (6 * per_sweep);
  if (every < 1) every = 1;

  for (int cpt = 1; cpt <= iteration; ++cpt) {
    const std::size_t r = static_cast<std::size_t>(cpt) - 1;
    int* acc = a.accept + r;

    // Block 1: the sampled spline coefficients; the fixed ones ride at 10.
    draw_normals(nse, phi.z.data());
    mat_vec(phi.l.data(), nse, phi.z.data(), phi.t.data());
    for (int k = 0; k < nse; ++k) phi.prop[k] = phi.cur[k] + phi_sd * phi.t[k];
    for (int k = nse; k < nspl; ++k) phi.prop[k] = 10.0;
    lprop = ev.eval_phi(phi.prop.data(), a.pen_bd[r]);
    mhstep_(&nspl, phi.cur.data(), &lcur, phi.prop.data(), &lprop, &cpt,
            &updatesd, a.phi_bd_init_sd_prop, &phi_sd, &targetratemult, acc);
    if (acc[0]) ev.keep(1);
    for (int k = 0; k < nspl; ++k) a.phi_bd[r + k * it] = phi.cur[k];

    // pen_bd, then delta_bd, from their gamma full conditionals. The rate
    // of pen_bd holds the sum nu_bd + delta_bd.
    const double updateapen_bd = (static_cast<double>(rank) + nu) * 0.5;
    const double q = quad_form(a.data.penalty_bd, rank, phi.cur.data());
    const double updatebpen_bd = ((nu + a.delta_bd[r]) + q) * 0.5;
    draw_gamma(&a.pen_bd[r + 1], updateapen_bd, updatebpen_bd);
    const double updatea_delta_bd = 0.5 * nu + *a.adelta_bd;
    const double updateb_delta_bd = nu * a.pen_bd[r + 1] * 0.5 + *a.bdelta_bd;
    draw_gamma(&a.delta_bd[r + 1], updatea_delta_bd, updateb_delta_bd);
    lcur = ev.refresh(a.pen_bd[r + 1]);

    // Block 2: beta.
    draw_normals(nbeta, beta.z.data());
    mat_vec(beta.l.data(), nbeta, beta.z.data(), beta.t.data());
    for (int k = 0; k < nbeta; ++k)
      beta.prop[k] = beta.cur[k] + beta_sd * beta.t[k];
    lprop = ev.eval_beta(beta.prop.data());
    mhstep_(&nbeta, beta.cur.data(), &lcur, beta.prop.data(), &lprop, &cpt,
            &updatesd, a.beta_init_sd_prop, &beta_sd, &targetratemult,
            acc + it);
    if (acc[it]) ev.keep(2);
    for (int k = 0; k < nbeta; ++k) a.beta[r + k * it] = beta.cur[k];

    // Block 3: lambda.
    draw_normals(nlambda, lambda.z.data());
    mat_vec(lambda.l.data(), nlambda, lambda.z.data(), lambda.t.data());
    for (int k = 0; k < nlambda; ++k)
      lambda.prop[k] = lambda.cur[k] + lambda_sd * lambda.t[k];
    lprop = ev.eval_lambda(lambda.prop.data());
    mhstep_(&nlambda, lambda.cur.data(), &lcur, lambda.prop.data(), &lprop,
            &cpt, &updatesd, a.lambda_init_sd_prop, &lambda_sd,
            &targetratemult, acc + 2 * it);
    if (acc[2 * it]) ev.keep(3);
    for (int k = 0; k < nlambda; ++k) a.lambda[r + k * it] = lambda.cur[k];

    // Block 4: frailty1.
    draw_normals(1, &prop_frailty1);
    frailty1_prop = frailty1_cur + frailty1_sd * prop_frailty1;
    lprop = ev.eval_frailty1(frailty1_prop);
    mhstep_(&one, &frailty1_cur, &lcur, &frailty1_prop, &lprop, &cpt,
            &updatesd, a.frailty1_init_sd_prop, &frailty1_sd, &targetrate,
            acc + 3 * it);
    if (acc[3 * it]) ev.keep(4);
    a.frailty1[r] = frailty1_cur;

    // Block 5: frailty2.
    draw_normals(1, &prop_frailty2);
    frailty2_prop = frailty2_cur + frailty2_sd * prop_frailty2;
    lprop = ev.eval_frailty2(frailty2_prop);
    mhstep_(&one, &frailty2_cur, &lcur, &frailty2_prop, &lprop, &cpt,
            &updatesd, a.frailty2_init_sd_prop, &frailty2_sd, &targetrate,
            acc + 4 * it);
    if (acc[4 * it]) ev.keep(5);
    a.frailty2[r] = frailty2_cur;

    if (static_cast<std::size_t>(cpt) % every == 0) check_interrupt();
  }
  return chain_status{chain_status::ok, 0};
}

bool check_chain_args(const chain_args& a, char* msg, std::size_t len) {
  if (*a.iteration < 0) {
    std::snprintf(msg, len, "iteration = %d must not be negative", *a.iteration);
    return false;
  }
  if (*a.n_splines_estimate < 0) {
    std::snprintf(msg, len, "n_splines_estimate = %d must not be negative",
                  *a.n_splines_estimate);
    return false;
  }
  if (!check_layout(a.data, msg, len)) return false;
  if (*a.n_splines_estimate > a.data.nsplines_bd) {
    std::snprintf(msg, len, "n_splines_estimate = %d exceeds nsplines_bd = %d",
                  *a.n_splines_estimate, a.data.nsplines_bd);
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

void run_chain_checked(const chain_args& a, bool full) {
  char msg[256];
  if (!check_chain_args(a, msg, sizeof msg)) Rf_error("promtimectd: %s", msg);
  chain_status st{chain_status::ok, 0};
  SEXP jump = nullptr;
  try {
    st = full ? run_chain<full_evaluator>(a) : run_chain<block_evaluator>(a);
  } catch (const r_unwind& e) {
    jump = e.token;
  } catch (...) {
    st = chain_status{chain_status::no_memory, 0};
  }
  // Every working array is gone by now.
  if (jump) R_ContinueUnwind(jump);
  if (st.code != chain_status::ok) {
    describe(st, msg, sizeof msg);
    Rf_error("promtimectd: %s", msg);
  }
}

}  // namespace curesampler

// promtimectd: one Markov chain of `iteration` sweeps of the promotion-time
// cure model (49 arguments by address, in the order of the declaration in
// curesampler.h). Inputs: the data layout of logpost, the starting values,
// starting proposal scales, proposal covariance matrices and
// hyperparameters. Outputs, column-major, one row per sweep: phi_bd
// (iteration x nsplines_bd), beta (iteration x nbeta), lambda (iteration x
// nlambda), frailty1 and frailty2 (iteration), accept (iteration x 5); pen_bd
// and delta_bd (iteration + 1, entry 1 the starting value).
// Limits that would make the routine read or write outside its arrays, and
// covariance matrices that are not positive definite, are refused with an R
// error before any output is written.
namespace {

curesampler::chain_args gather(CURESAMPLER_PROMTIMECTD_PARAMS) {
  return curesampler::chain_args{
      {*number_of_subject, *number_of_record_theta, *number_of_record_cox,
       number_of_measurement_psubject, event, begin, *nsplines_bd,
       *rank_penalty, sb_bd, sbm_bd, *nbins, *width, upto, penalty_bd, x,
       *nbeta, w, *nlambda, *sd_cov, *sd_frailty},
      iteration, updatesd, n_splines_estimate, phi_bd, phi_bd_init, pen_bd,
      pen_bd_init, nu_bd, delta_bd, delta_bd_init, adelta_bd, bdelta_bd,
      frailty1, frailty1_init, frailty2, frailty2_init, beta, beta_init,
      lambda, lambda_init, phi_bd_init_sd_prop, beta_init_sd_prop,
      lambda_init_sd_prop, frailty1_init_sd_prop, frailty2_init_sd_prop,
      accept, sigma_phi_bd, sigma_beta, sigma_lambda};
}

}  // namespace

#define CURESAMPLER_PROMTIMECTD_ARGS                                          \
  iteration, updatesd, number_of_subject, number_of_record_theta,            \
      number_of_record_cox, number_of_measurement_psubject, event, begin,    \
      nsplines_bd, n_splines_estimate, rank_penalty, phi_bd, phi_bd_init,    \
      sb_bd, sbm_bd, nbins, width, upto, penalty_bd, pen_bd, pen_bd_init,    \
      nu_bd, delta_bd, delta_bd_init, adelta_bd, bdelta_bd, frailty1,        \
      frailty1_init, frailty2, frailty2_init, x, beta, beta_init, nbeta, w,  \
      lambda, lambda_init, nlambda, sd_cov, sd_frailty, phi_bd_init_sd_prop, \
      beta_init_sd_prop, lambda_init_sd_prop, frailty1_init_sd_prop,         \
      frailty2_init_sd_prop, accept, sigma_phi_bd, sigma_beta, sigma_lambda

// promtimectd: one Markov chain of `iteration` sweeps of the promotion-time
// cure model; 49 arguments by address, in the order of
// CURESAMPLER_PROMTIMECTD_PARAMS. Inputs: the data layout of logpost, the
// starting values, starting proposal scales, proposal covariance matrices
// and hyperparameters. Outputs, column-major, one row per sweep: phi_bd
// (iteration x nsplines_bd), beta (iteration x nbeta), lambda (iteration x
// nlambda), frailty1 and frailty2 (iteration), accept (iteration x 5);
// pen_bd and delta_bd (iteration + 1, entry 1 the starting value).
// Limits that would make the routine read or write outside its arrays, and
// covariance matrices that are not positive definite, are refused with an R
// error before any output is written.
extern "C" void promtimectd_(CURESAMPLER_PROMTIMECTD_PARAMS) {
  curesampler::run_chain_checked(gather(CURESAMPLER_PROMTIMECTD_ARGS), false);
}

extern "C" void promtimectd_reference_(CURESAMPLER_PROMTIMECTD_PARAMS) {
  curesampler::run_chain_checked(gather(CURESAMPLER_PROMTIMECTD_ARGS), true);
}
