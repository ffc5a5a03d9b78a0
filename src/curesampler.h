// Declarations of every routine the library exports, and of the R-free core
// functions the exported routines delegate to. Included by each file that
// defines one of them and by the registration file, so that a signature
// mismatch fails to compile.
#ifndef CURESAMPLER_H
#define CURESAMPLER_H

#include <cstddef>
#include <cstdint>
#include <new>
#include <vector>

// ---------------------------------------------------------------------------
// Exported routines: C linkage, every argument by address, 32-bit ints,
// 64-bit doubles, column-major arrays.
// ---------------------------------------------------------------------------
extern "C" {

// splines.cpp
void cubicbsplines_(const double* x, const int* nx, const double* xl,
                    const double* xr, const int* ndx, double* b);
void seq_(const double* xl, const double* xr, const int* n, double* res);

// penalty.cpp
void penmat_(const int* nknots, const int* degree, const int* order,
             double* res);
void coefbin_(const int* order, double* res);

// linalg.cpp
void cholesky_(double* res, const int* n, const double* a);
void inverse_(double* res, const int* n, const double* a, int* info);

// covariance.cpp
void covariance_(const int* nrow, const int* ncol, const double* d,
                 double* res);

// posterior.cpp
double logpost_(const int* number_of_subject, const int* number_of_record_theta,
                const int* number_of_record_cox,
                const int* number_of_measurement_psubject, const double* event,
                const double* begin, const int* nsplines_bd,
                const int* rank_penalty, const double* phi_bd,
                const double* sb_bd, const double* sbm_bd, const int* nbins,
                const double* width, const int* upto, const double* penalty_bd,
                const double* pen_bd, const double* frailty1,
                const double* frailty2, const double* x, const double* beta,
                const int* nbeta, const double* w, const double* lambda,
                const int* nlambda, const double* sd_cov,
                const double* sd_frailty);

// metropolis.cpp
void mhstep_(const int* np, double* pcur, double* lcur, const double* pprop,
             const double* lprop, const int* m, const int* burnin,
             const double* sigma0, double* sigmacur, const double* targetrate,
             int* accept);
void unifseed_(const int* seed);

// random.cpp
void rndstart_(void);
void rndend_(void);
double normrnd_(void);
void poisrnd_(double* res, const double* lambda);
void betarnd_(double* px, const double* pa, const double* pb);
void normcdf_(double* res, const double* x, const double* mu,
              const double* sigma);
void gammarnd_(double* px, const double* a, const double* b);
void gammadens_(const double* x, const double* a, const double* b,
                const int* givelog, double* dx);
void gammacdf_(const double* x, const double* a, const double* b,
               const int* lowertail, const int* givelog, double* dx);
void gammaquant_(const double* x, const double* a, const double* b,
                 const int* lowertail, const int* givelog, double* dx);
void rnorm_(const int* n, double* x);
void rgamma_(const int* n, double* ans, const double* a, const double* b);

// sampler.cpp: the chain driver, 49 arguments in this order.
#define CURESAMPLER_PROMTIMECTD_PARAMS                                         \
  const int *iteration, const int *updatesd, const int *number_of_subject,    \
      const int *number_of_record_theta, const int *number_of_record_cox,     \
      const int *number_of_measurement_psubject, const double *event,         \
      const double *begin, const int *nsplines_bd,                            \
      const int *n_splines_estimate, const int *rank_penalty, double *phi_bd, \
      const double *phi_bd_init, const double *sb_bd, const double *sbm_bd,   \
      const int *nbins, const double *width, const int *upto,                 \
      const double *penalty_bd, double *pen_bd, const double *pen_bd_init,    \
      const double *nu_bd, double *delta_bd, const double *delta_bd_init,     \
      const double *adelta_bd, const double *bdelta_bd, double *frailty1,     \
      const double *frailty1_init, double *frailty2,                          \
      const double *frailty2_init, const double *x, double *beta,             \
      const double *beta_init, const int *nbeta, const double *w,             \
      double *lambda, const double *lambda_init, const int *nlambda,          \
      const double *sd_cov, const double *sd_frailty,                         \
      const double *phi_bd_init_sd_prop, const double *beta_init_sd_prop,     \
      const double *lambda_init_sd_prop, const double *frailty1_init_sd_prop, \
      const double *frailty2_init_sd_prop, int *accept,                       \
      const double *sigma_phi_bd, const double *sigma_beta,                   \
      const double *sigma_lambda
void promtimectd_(CURESAMPLER_PROMTIMECTD_PARAMS);
// The same chain with every proposal scored by a full evaluation of the
// log-posterior: the reference the block-wise evaluation is tested against.
void promtimectd_reference_(CURESAMPLER_PROMTIMECTD_PARAMS);

}  // extern "C"

// ---------------------------------------------------------------------------
// R-free core.
// ---------------------------------------------------------------------------
namespace curesampler {

// Sizes the vector without letting std::bad_alloc escape: callers that may
// not throw or longjmp report the failure through their own channel.
template <class T>
inline bool take(std::vector<T>& v, std::size_t n) noexcept {
  try {
    v.assign(n, T());
    return true;
  } catch (...) {
    return false;
  }
}

// linalg.cpp: lower Cholesky factor into res, strict upper triangle cleared.
// Returns LAPACK's info (0 on success, k > 0 when the leading minor of order
// k is not positive definite); n < 1 writes nothing and returns 0.
int cholesky_factor(double* res, int n, const double* a);

// t = L z for a column-major n x n matrix (walks columns, t starts at 0).
void mat_vec(const double* l, int n, const double* z, double* t);

// q = sum_i phi(i) (P phi)(i) over the first r coefficients, P of order r,
// accumulated in increasing i. Used by the sampler's gamma draw and by the
// penalty term of the log-posterior, so both see the same bits.
double quad_form(const double* penalty, int r, const double* phi);

// The data set of the log-posterior. The arrays belong to the caller.
struct cure_data {
  int number_of_subject;
  int number_of_record_theta;
  int number_of_record_cox;
  const int* number_of_measurement_psubject;
  const double* event;
  const double* begin;
  int nsplines_bd;
  int rank_penalty;
  const double* sb_bd;
  const double* sbm_bd;
  int nbins;
  double width;
  const int* upto;
  const double* penalty_bd;
  const double* x;
  int nbeta;
  const double* w;
  int nlambda;
  double sd_cov;
  double sd_frailty;
};

// One parameter state.
struct cure_state {
  const double* phi_bd;
  double pen_bd;
  double frailty1;
  double frailty2;
  const double* beta;
  const double* lambda;
};

// Checks every invariant of the layout whose violation would make the
// evaluation index outside its arrays. Returns true when the layout is sound;
// otherwise writes a message naming the broken invariant into msg.
bool check_layout(const cure_data& d, char* msg, std::size_t msg_len);

// Working storage of one evaluation, sized once and reused.
struct logpost_work {
  std::vector<double> baseline_hazard;      // nbins
  std::vector<double> cum_baseline_hazard;  // nbins
  std::vector<double> cov_cox;              // number_of_record_cox
  std::vector<double> theta;                // number_of_record_theta
  bool allocate(const cure_data& d) noexcept;
};

// The log-posterior at one state; the layout must have passed check_layout.
double logpost_eval(const cure_data& d, const cure_state& s, logpost_work& wk);

// Pieces of the evaluation, shared with the sampler's block-wise update.
struct frailty_par {
  double repf1;
  double repf2;
  double factor;  // repf2 / (repf1 (1 - repf2))
};
frailty_par frailty_parameters(double frailty1, double frailty2);
// log L(tools): the written arithmetic, or its stable form where the factor
// is so large that the written one cancels to nothing.
double log_laplace(double tools, const frailty_par& f, double* z);
// out = exp(A coef) for a column-major n x p matrix A, walking its columns.
void exp_linear(const double* a, std::size_t n, int p, const double* coef,
                double* out);
// t5 - sum coef(k)^2 / (2 sd^2), subtracted in increasing k.
double regression_prior(const double* coef, int n, double t5, double sd);
double frailty_prior(double v, double sd);
// The penalty term -((q pen) / 2), q the quadratic form of penalty_bd in phi;
// one definition for the full and the block-wise evaluation.
double penalty_term(double q, double pen);
// (((loglik + t1) + t5) + t6) + t7.
double log_posterior_sum(double loglik, double t1, double t5, double t6,
                         double t7);

// sampler.cpp: the arguments of one chain, the data layout gathered.
struct chain_args {
  cure_data data;
  const int* iteration;
  const int* updatesd;
  const int* n_splines_estimate;
  double* phi_bd;
  const double* phi_bd_init;
  double* pen_bd;
  const double* pen_bd_init;
  const double* nu_bd;
  double* delta_bd;
  const double* delta_bd_init;
  const double* adelta_bd;
  const double* bdelta_bd;
  double* frailty1;
  const double* frailty1_init;
  double* frailty2;
  const double* frailty2_init;
  double* beta;
  const double* beta_init;
  double* lambda;
  const double* lambda_init;
  const double* phi_bd_init_sd_prop;
  const double* beta_init_sd_prop;
  const double* lambda_init_sd_prop;
  const double* frailty1_init_sd_prop;
  const double* frailty2_init_sd_prop;
  int* accept;
  const double* sigma_phi_bd;
  const double* sigma_beta;
  const double* sigma_lambda;
};

// Checks the limits of a chain, then runs it with the block-wise evaluation
// (full = false) or with a full evaluation of every proposal (full = true,
// the reference). Bad limits, covariance matrices that are not positive
// definite, a failed allocation and interrupts end in an R error or
// condition, raised after every working array has been released.
void run_chain_checked(const chain_args& a, bool full);

// metropolis.cpp: one draw from the library's own uniform stream, in [0, 1).
double unif_rand_own();

}  // namespace curesampler

#endif
