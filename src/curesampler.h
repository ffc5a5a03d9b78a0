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

#include "arguments.h"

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

// evaluation_shims.cpp, over posterior.cpp: the log-posterior; the 26
// arguments are listed in arguments.h.
double logpost_(CURESAMPLER_PARAMS(CURESAMPLER_LOGPOST_ARGS));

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

// chain_shims.cpp, over sampler.cpp: the chain driver; the 49 arguments are
// listed in arguments.h.
void promtimectd_(CURESAMPLER_PARAMS(CURESAMPLER_PROMTIMECTD_ARGS));
// The same chain with every proposal scored by a full evaluation of the
// log-posterior: the reference the block-wise evaluation is tested against.
void promtimectd_reference_(CURESAMPLER_PARAMS(CURESAMPLER_PROMTIMECTD_ARGS));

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

// metropolis.cpp: mhstep_'s decision and adaptation of the scale, for a
// driver that takes an accepted proposal itself; true on acceptance, when
// *lcur becomes lprop.
bool metropolis_decide(double* lcur, double lprop, int m, int burnin,
                       double sigma0, double* sigmacur, double targetrate);

// linalg.cpp: lower Cholesky factor into res, strict upper triangle cleared.
// Returns LAPACK's info (0 on success, k > 0 when the leading minor of order
// k is not positive definite); n < 1 writes nothing and returns 0.
int cholesky_factor(double* res, int n, const double* a);

// t = L z for a column-major n x n matrix: t starts at 0 and takes one
// column of L at a time, so each t(k) sums its terms in column order.
void mat_vec(const double* l, int n, const double* z, double* t);
// t = L' z for the same L: t(k) the column k of L times z, in row order.
void lt_vec(const double* l, int n, const double* z, double* t);
// b = L^-1 b in place, L lower triangular with a non-zero diagonal.
void lower_solve(const double* l, int n, double* b);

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
  // The model's options beyond the exported routines' data, which leave
  // them at these defaults. A theta record whose last Cox record reaches bin
  // cured_bin (from 1; 0: none) ends beyond the cure threshold: its latent
  // distribution is 1 there exactly, and an event may not end it.
  int cured_bin = 0;
  // false: no frailty (its variance held at 0), so L(s) = exp(-s).
  bool frailty = true;
};

// Whether the theta record ending at Cox record `last` (from 0) is cured.
inline bool cured_record(const cure_data& d, std::size_t last) {
  return d.cured_bin > 0 && d.upto[last] >= d.cured_bin;
}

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
  std::vector<double> binned_hazard;        // exp(sbm_bd phi), nbins
  std::vector<double> cum_baseline_hazard;  // nbins
  std::vector<double> cov_cox;              // number_of_record_cox
  std::vector<double> theta;                // number_of_record_theta
  bool allocate(const cure_data& d) noexcept;
};

// The log-posterior at one state; the layout must have passed check_layout.
// With subject_terms, each subject's log-likelihood term goes there too
// (number_of_subject entries): the terms whose sum, in subject order, is
// the likelihood part of the result.
double logpost_eval(const cure_data& d, const cure_state& s, logpost_work& wk,
                    double* subject_terms = nullptr);

// Pieces of the evaluation, shared with the sampler's block-wise update.
struct frailty_par {
  double repf1;
  double repf2;
  double factor;  // repf2 / (repf1 (1 - repf2))
  bool none;      // no frailty: L(s) = exp(-s), z = 1
};
frailty_par frailty_parameters(double frailty1, double frailty2,
                               bool frailty = true);
// log L(tools) = (1 - z^(1 - repf2)) factor with z = 1 + tools repf1 / repf2
// (z is returned through the pointer); where the factor is so large that
// the difference cancels to nothing, the same quantity through expm1 and
// log1p. Without a frailty, -tools and z = 1: the limit of a vanishing
// variance.
double log_laplace(double tools, const frailty_par& f, double* z);
// out = exp(A coef) for a column-major n x p matrix A: the products are
// added one column of A at a time, so each entry sums its terms in column
// order.
void exp_linear(const double* a, std::size_t n, int p, const double* coef,
                double* out);
// The products alone, for rows from..to-1 of A (out indexed as for all
// rows): contiguous reads of up to four columns at once, each entry summing
// its terms in column order from +0.
void linear_rows(const double* a, std::size_t n, std::size_t from,
                 std::size_t to, int p, const double* coef, double* out);
// Their exp, for the same rows.
void exp_linear_rows(const double* a, std::size_t n, std::size_t from,
                     std::size_t to, int p, const double* coef, double* out);
// The same two with out indexed from row `from` (out[0] is row from's), for
// scratch space of a block of rows.
void linear_block(const double* a, std::size_t n, std::size_t from,
                  std::size_t to, int p, const double* coef, double* out);
void exp_linear_block(const double* a, std::size_t n, std::size_t from,
                      std::size_t to, int p, const double* coef, double* out);
// Row `row` of A times coef, summed as exp_linear sums it, so that
// exp(linear_row(...)) is that routine's entry to the bit.
double linear_row(const double* a, std::size_t n, std::size_t row, int p,
                  const double* coef);
// t5 - sum coef(k)^2 / (2 sd^2), subtracted in increasing k.
double regression_prior(const double* coef, int n, double t5, double sd);
double frailty_prior(double v, double sd);
// The penalty term -((q pen) / 2), q the quadratic form of penalty_bd in phi;
// one definition for the full and the block-wise evaluation.
double penalty_term(double q, double pen);
// (((loglik + t1) + t5) + t6) + t7.
double log_posterior_sum(double loglik, double t1, double t5, double t6,
                         double t7);

// The exported routines' arguments as they receive them, one member per
// argument (arguments.h).
struct logpost_args {
  CURESAMPLER_FIELDS(CURESAMPLER_LOGPOST_ARGS)
};
struct promtimectd_args {
  CURESAMPLER_FIELDS(CURESAMPLER_PROMTIMECTD_ARGS)
};

// The data layout among a routine's arguments, taken by name.
template <class routine_args>
cure_data data_of(const routine_args& a) {
  cure_data d;
  d.number_of_subject = *a.number_of_subject;
  d.number_of_record_theta = *a.number_of_record_theta;
  d.number_of_record_cox = *a.number_of_record_cox;
  d.number_of_measurement_psubject = a.number_of_measurement_psubject;
  d.event = a.event;
  d.begin = a.begin;
  d.nsplines_bd = *a.nsplines_bd;
  d.rank_penalty = *a.rank_penalty;
  d.sb_bd = a.sb_bd;
  d.sbm_bd = a.sbm_bd;
  d.nbins = *a.nbins;
  d.width = *a.width;
  d.upto = a.upto;
  d.penalty_bd = a.penalty_bd;
  d.x = a.x;
  d.nbeta = *a.nbeta;
  d.w = a.w;
  d.nlambda = *a.nlambda;
  d.sd_cov = *a.sd_cov;
  d.sd_frailty = *a.sd_frailty;
  return d;
}

// posterior.cpp: logpost_ without R. Writes the value and returns true, or
// returns false with a message in msg naming the broken invariant of the
// layout or the working storage that could not be had.
bool logpost_value(const logpost_args& a, double* value, char* msg,
                   std::size_t msg_len) noexcept;

class chain_services;

// sampler.cpp: promtimectd_ without R. Checks the limits of the chain, then
// runs it with the block-wise evaluation (full = false) or with a full
// evaluation of every proposal (full = true, the reference), drawing from
// services. Returns true when the chain ran to the end. Otherwise returns
// false, with a message in msg, when the limits are refused, a covariance
// matrix is not positive definite or working storage cannot be had: all
// found before any output is written. What a service throws passes through,
// every working array released. With lp, the log-posterior at the end of
// each sweep goes there (iteration values), as the chain has it already.
bool run_promtimectd(const promtimectd_args& a, bool full,
                     chain_services& services, char* msg, std::size_t msg_len,
                     double* lp = nullptr);

// quantiles.cpp: out(i, k) = the probs(k) quantile of row i of the
// column-major nrow x ncol matrix m, as R's quantile() of type 7 gives it
// (probs in [0, 1]); NaN for a row that holds NaN or NA, or when ncol = 0.
// Returns false, writing nothing, when working storage cannot be had.
bool row_quantiles(const double* m, std::size_t nrow, std::size_t ncol,
                   const double* probs, std::size_t np, double* out) noexcept;

// predict.cpp: population survival along covariate paths. The cumulative
// baseline hazard of each draw on a grid of `cells` cells of equal width
// (edges 0, width, 2 width, ...), one column of cells + 1 values per draw;
// from `threshold` on (+Inf: never) the latent distribution is 1.
struct predict_grid {
  const double* cum;
  const double* edges;
  std::size_t cells;
  double width;
  double threshold;
};
// The rows of the paths, subject by subject and each subject's theta
// records in order: start, stop, hi (stop, or +Inf for a record's last row,
// whose covariates carry on), the 0-based record and subject of each row,
// whether the row is in its subject's last record, the latent covariates
// (nrow x nw) and the cure covariates of each record (nrecords x nx).
struct predict_paths {
  std::size_t nrow, nsubjects, nrecords, nw, nx;
  const double* start;
  const double* stop;
  const double* hi;
  const int* record;
  const int* subject;
  const int* in_last;
  const double* w;
  const double* x;
};
// The draws: lambda (ndraws x nw), beta (ndraws x nx), and the frailty's
// Laplace transform as L(s) = exp(-expm1(log1p(s a) b) k), or exp(-s)
// without a frailty (a, b and k not read).
struct predict_draws {
  std::size_t ndraws;
  const double* lambda;
  const double* beta;
  const double* a;
  const double* b;
  const double* k;
  bool frailty;
};
// surv: (nsubjects ntimes) x ndraws, times within subjects; cdf (the latent
// distribution of the last record, same shape) and cure (L at the sum of
// theta and the earlier records' theta F, nsubjects x ndraws) when not null.
struct predict_output {
  double* surv;
  double* cdf;
  double* cure;
};
// Returns false, writing nothing, when working storage cannot be had.
bool predict_survival(const predict_grid& g, const predict_paths& p,
                      const predict_draws& d, const double* times,
                      std::size_t ntimes, predict_output& out) noexcept;

// metropolis.cpp: one draw from the library's own uniform stream, in [0, 1).
double unif_rand_own();
// The position of that stream, as its four state words: read, and set, so
// that a chain can stop and later continue where it stopped.
void own_stream_get(std::uint64_t* words);
void own_stream_set(const std::uint64_t* words);

}  // namespace curesampler

#endif
