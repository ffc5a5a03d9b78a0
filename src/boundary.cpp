// Where R meets the core: the exported routines that report through R
// (logpost_, promtimectd_, promtimectd_reference_), the .Call shims, and the
// chain's services over R's generator. The core signals failure by return
// codes and exceptions; they become R errors here, and a jump out of R that
// passed through core frames is continued here, once those frames are gone.
#include "fp_contract.h"

#include <R.h>
#include <Rinternals.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <initializer_list>
#include <new>
#include <utility>
#include <vector>

#include "adaptive.h"
#include "boundary.h"
#include "curesampler.h"
#include "r_unwind.h"
#include "services.h"
#include "vector_math.h"

namespace {

// Runs f, which may call R through r_protected or throw: an R jump comes
// back in *jump, to be continued once f's frames are gone, and any other
// exception as a message naming it.
template <class F>
void guarded(F&& f, SEXP* jump, char* msg, std::size_t len) noexcept {
  try {
    f();
  } catch (const curesampler::r_unwind& e) {
    *jump = e.token;
  } catch (const std::bad_alloc&) {
    std::snprintf(msg, len, "could not allocate working storage");
  } catch (const std::exception& e) {
    std::snprintf(msg, len, "%s", e.what());
  } catch (...) {
    std::snprintf(msg, len, "unexpected C++ exception");
  }
}

// R's generator and interrupt check may longjmp (an interrupt, a time limit,
// an allocation failure in saving the seed); each runs where such a jump
// unwinds the chain's frames as a C++ exception. rnorm_ and rgamma_ load
// and save the generator's state around every call.
class r_services final : public curesampler::chain_services {
 public:
  void normals(int n, double* x) override {
    if (held_) {
      curesampler::r_protected([&] {
        for (int i = 0; i < n; ++i) x[i] = normrnd_();
      });
      return;
    }
    curesampler::r_protected([&] { rnorm_(&n, x); });
  }
  double gamma(double shape, double rate) override {
    double ans = 0.0;
    if (held_) {
      // as rgamma_ draws it: scale 1 / rate
      const double scale = 1.0 / rate;
      curesampler::r_protected([&] { gammarnd_(&ans, &shape, &scale); });
      return ans;
    }
    const int one = 1;
    curesampler::r_protected([&] { rgamma_(&one, &ans, &shape, &rate); });
    return ans;
  }
  void check_interrupt() override {
    curesampler::r_protected([] { R_CheckUserInterrupt(); });
  }
  void begin_draws() override {
    curesampler::r_protected([] { rndstart_(); });
    held_ = true;
  }
  void end_draws() override {
    held_ = false;
    curesampler::r_protected([] { rndend_(); });
  }

 private:
  bool held_ = false;
};

void run_chain_or_error(const curesampler::promtimectd_args& a, bool full) {
  char msg[256] = "";
  bool refused = false;
  SEXP jump = nullptr;
  guarded(
      [&] {
        r_services services;
        refused = !curesampler::run_promtimectd(a, full, services, msg,
                                                sizeof msg);
      },
      &jump, msg, sizeof msg);
  // Every working array is gone by now.
  if (jump) R_ContinueUnwind(jump);
  if (refused || msg[0] != '\0') Rf_error("promtimectd: %s", msg);
}

// Checks one argument of a shim before anything is allocated.
void need(SEXP v, SEXPTYPE type, double length, const char* name) {
  if (static_cast<SEXPTYPE>(TYPEOF(v)) != type)
    Rf_error("'%s' must be of type %s", name, Rf_type2char(type));
  if (static_cast<double>(XLENGTH(v)) < length)
    Rf_error("'%s' has length %lld, needs at least %.0f", name,
             static_cast<long long>(XLENGTH(v)), length);
}

// A count argument that has passed need(), taken as 0 when negative.
double dim(SEXP count) {
  const int v = INTEGER(count)[0];
  return v > 0 ? static_cast<double>(v) : 0.0;
}

// The R vector type behind each argument type of the lists.
template <class T>
struct r_vector;
template <>
struct r_vector<const int*> {
  static constexpr SEXPTYPE sexptype = INTSXP;
  static const int* data(SEXP v) { return INTEGER(v); }
};
template <>
struct r_vector<const double*> {
  static constexpr SEXPTYPE sexptype = REALSXP;
  static const double* data(SEXP v) { return REAL(v); }
};

}  // namespace

// logpost: see arguments.h. A layout the core refuses, or working storage
// it cannot have, ends in an R error naming it.
extern "C" double logpost_(CURESAMPLER_PARAMS(CURESAMPLER_LOGPOST_ARGS)) {
  double value = 0.0;
  char msg[256];
  if (!curesampler::logpost_value({CURESAMPLER_NAMES(CURESAMPLER_LOGPOST_ARGS)},
                                  &value, msg, sizeof msg))
    Rf_error("logpost: %s", msg);
  return value;
}

// promtimectd: see arguments.h. Refused limits and failures end in an R
// error; an interrupt or a time limit is continued as R's own jump.
extern "C" void promtimectd_(CURESAMPLER_PARAMS(CURESAMPLER_PROMTIMECTD_ARGS)) {
  run_chain_or_error({CURESAMPLER_NAMES(CURESAMPLER_PROMTIMECTD_ARGS)}, false);
}

extern "C" void promtimectd_reference_(
    CURESAMPLER_PARAMS(CURESAMPLER_PROMTIMECTD_ARGS)) {
  run_chain_or_error({CURESAMPLER_NAMES(CURESAMPLER_PROMTIMECTD_ARGS)}, true);
}

// .Call shim of logpost_: each argument an R vector of the right type and at
// least the length its shape asks for, checked before logpost_ reads it; the
// counts first, since the other lengths are read from them.
extern "C" SEXP logpost_call(
    CURESAMPLER_SEXP_PARAMS(CURESAMPLER_LOGPOST_ARGS)) {
#define CHECK_COUNT(name) need(name, INTSXP, 1, #name);
#define CHECK_ARG(type, name, length) \
  need(name, r_vector<type>::sexptype, length, #name);
#define SKIP_COUNT(name)
#define SKIP_ARG(type, name, length)
#define DATA_COUNT(name) , INTEGER(name)
#define DATA_ARG(type, name, length) , r_vector<type>::data(name)
  CURESAMPLER_LOGPOST_ARGS(CHECK_COUNT, SKIP_ARG)
  CURESAMPLER_LOGPOST_ARGS(SKIP_COUNT, CHECK_ARG)
  return Rf_ScalarReal(
      logpost_(CURESAMPLER_JOIN(CURESAMPLER_LOGPOST_ARGS, DATA_COUNT, DATA_ARG)));
#undef CHECK_COUNT
#undef CHECK_ARG
#undef SKIP_COUNT
#undef SKIP_ARG
#undef DATA_COUNT
#undef DATA_ARG
}

// .Call shim of normrnd_: one standard normal variate, no state bracket of
// its own (bracket it with rndstart and rndend, as a host would).
extern "C" SEXP normrnd_call(void) { return Rf_ScalarReal(normrnd_()); }

// .Call shim of row_quantiles: the quantiles `probs` of each row of the
// double matrix m, as a matrix of one column per probability.
extern "C" SEXP row_quantiles_call(SEXP m, SEXP probs) {
  if (TYPEOF(m) != REALSXP || !Rf_isMatrix(m))
    Rf_error("'m' must be a double matrix");
  if (TYPEOF(probs) != REALSXP)
    Rf_error("'probs' must be a double vector");
  const R_xlen_t np = XLENGTH(probs);
  for (R_xlen_t k = 0; k < np; ++k) {
    const double p = REAL(probs)[k];
    if (!(p >= 0 && p <= 1)) Rf_error("'probs' must lie in [0, 1]");
  }
  const int nrow = Rf_nrows(m);
  if (np > INT_MAX) Rf_error("'probs' is too long");
  SEXP out = PROTECT(Rf_allocMatrix(REALSXP, nrow, static_cast<int>(np)));
  const bool ok = curesampler::row_quantiles(
      REAL(m), static_cast<std::size_t>(nrow),
      static_cast<std::size_t>(Rf_ncols(m)), REAL(probs),
      static_cast<std::size_t>(np), REAL(out));
  UNPROTECT(1);
  if (!ok) Rf_error("row_quantiles: could not allocate working storage");
  return out;
}

// .Call shim of the vector functions: which = 1 (exp), 2 (log), 3 (log1p)
// or 4 (expm1) of every entry of the double vector x.
extern "C" SEXP vector_math_call(SEXP x, SEXP which) {
  if (TYPEOF(x) != REALSXP) Rf_error("'x' must be a double vector");
  if (TYPEOF(which) != INTSXP || XLENGTH(which) != 1 ||
      INTEGER(which)[0] < 1 || INTEGER(which)[0] > 4)
    Rf_error("'which' must be one of 1L, 2L, 3L and 4L");
  SEXP out = PROTECT(Rf_allocVector(REALSXP, XLENGTH(x)));
  curesampler::vector_math_array(
      static_cast<curesampler::vector_function>(INTEGER(which)[0]), REAL(x),
      REAL(out), static_cast<std::size_t>(XLENGTH(x)));
  UNPROTECT(1);
  return out;
}

// .Call shim of the adaptive driver's Cholesky factor: of the square double
// matrix a, NULL when it is not positive definite or not finite.
extern "C" SEXP proposal_cholesky_call(SEXP a) {
  if (TYPEOF(a) != REALSXP || !Rf_isMatrix(a) || Rf_nrows(a) != Rf_ncols(a))
    Rf_error("'a' must be a square double matrix");
  const int n = Rf_nrows(a);
  SEXP l = PROTECT(Rf_allocMatrix(REALSXP, n, n));
  const bool ok = curesampler::proposal_cholesky(REAL(a), n, REAL(l));
  UNPROTECT(1);
  return ok ? l : R_NilValue;
}

// The shims over the layout list: the data layout as one named R list, as
// the R code holds it, rather than as an exported routine's argument list.
namespace {

// Element `name` of the list, or nullptr when it has none.
SEXP find_element(SEXP list, const char* name) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  if (TYPEOF(list) == VECSXP && names != R_NilValue) {
    const R_xlen_t n = XLENGTH(list);
    for (R_xlen_t i = 0; i < n; ++i)
      if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0)
        return VECTOR_ELT(list, i);
  }
  return nullptr;
}

SEXP element(SEXP list, const char* name, const char* what = "layout") {
  SEXP v = find_element(list, name);
  if (v == nullptr) Rf_error("the %s has no element '%s'", what, name);
  return v;
}

// Element `name` of the list, of the given type and exactly `length` long.
SEXP typed_element(SEXP list, const char* name, const char* what,
                   SEXPTYPE type, double length) {
  SEXP v = element(list, name, what);
  if (static_cast<SEXPTYPE>(TYPEOF(v)) != type ||
      static_cast<double>(XLENGTH(v)) != length)
    Rf_error("'%s' of the %s must be of type %s and length %.0f", name, what,
             Rf_type2char(type), length);
  return v;
}

// A count stored as one integer, at least 0.
int count_of(SEXP list, const char* name) {
  SEXP v = element(list, name);
  if (TYPEOF(v) != INTSXP || XLENGTH(v) != 1 || INTEGER(v)[0] < 0)
    Rf_error("layout element '%s' must be one non-negative integer", name);
  return INTEGER(v)[0];
}

double dim(int v) { return static_cast<double>(v); }

SEXP of_type(SEXP list, const char* name, SEXPTYPE type, double length) {
  SEXP v = element(list, name);
  if (static_cast<SEXPTYPE>(TYPEOF(v)) != type)
    Rf_error("layout element '%s' must be of type %s", name,
             Rf_type2char(type));
  if (static_cast<double>(XLENGTH(v)) < length)
    Rf_error("layout element '%s' has length %lld, needs at least %.0f", name,
             static_cast<long long>(XLENGTH(v)), length);
  return v;
}

const double* reals(SEXP list, const char* name, double length) {
  return REAL(of_type(list, name, REALSXP, length));
}

const int* ints(SEXP list, const char* name, double length) {
  return INTEGER(of_type(list, name, INTSXP, length));
}

// The layout list's arrays, each checked against the counts it is read by.
curesampler::cure_data layout_of(SEXP layout) {
  curesampler::cure_data d{};
  d.number_of_subject = count_of(layout, "number_of_subject");
  d.number_of_record_theta = count_of(layout, "number_of_record_theta");
  d.number_of_record_cox = count_of(layout, "number_of_record_cox");
  d.nsplines_bd = count_of(layout, "nsplines_bd");
  d.rank_penalty = count_of(layout, "rank_penalty");
  d.nbins = count_of(layout, "nbins");
  d.nbeta = count_of(layout, "nbeta");
  d.nlambda = count_of(layout, "nlambda");
  const double ns = dim(d.number_of_subject);
  const double nt = dim(d.number_of_record_theta);
  const double nc = dim(d.number_of_record_cox);
  const double np = dim(d.nsplines_bd);
  const double nr = dim(d.rank_penalty);
  d.number_of_measurement_psubject =
      ints(layout, "number_of_measurement_psubject", ns);
  d.event = reals(layout, "event", nc);
  d.begin = reals(layout, "begin", nc);
  d.sb_bd = reals(layout, "sb_bd", nc * np);
  d.sbm_bd = reals(layout, "sbm_bd", dim(d.nbins) * np);
  d.width = reals(layout, "width", 1)[0];
  d.upto = ints(layout, "upto", nc);
  d.penalty_bd = reals(layout, "penalty_bd", nr * nr);
  d.x = reals(layout, "x", nt * dim(d.nbeta));
  d.w = reals(layout, "w", nc * dim(d.nlambda));
  d.sd_cov = reals(layout, "sd_cov", 1)[0];
  d.sd_frailty = reals(layout, "sd_frailty", 1)[0];
  // The model's options, when the list has them.
  if (find_element(layout, "cured_bin") != nullptr)
    d.cured_bin = count_of(layout, "cured_bin");
  if (SEXP v = find_element(layout, "frailty")) {
    if (TYPEOF(v) != LGLSXP || XLENGTH(v) != 1 || LOGICAL(v)[0] == NA_LOGICAL)
      Rf_error("layout element 'frailty' must be TRUE or FALSE");
    d.frailty = LOGICAL(v)[0] != 0;
  }
  char msg[256];
  if (!curesampler::check_layout(d, msg, sizeof msg))
    Rf_error("the layout is not valid: %s", msg);
  return d;
}

// Evaluates draws r = 0..n-1 (rows of a column-major matrix of n rows in
// the chain's column order: phi_bd, pen_bd, delta_bd, beta, lambda,
// frailty1, frailty2) into lp and, when given, subject_terms (n x
// number_of_subject). Throws what stops it.
void evaluate_draws(const curesampler::cure_data& d, const double* draws,
                    std::size_t n, double* lp, double* subject_terms) {
  const std::size_t nspl = static_cast<std::size_t>(d.nsplines_bd);
  const std::size_t nbeta = static_cast<std::size_t>(d.nbeta);
  const std::size_t nlambda = static_cast<std::size_t>(d.nlambda);
  const std::size_t ns = static_cast<std::size_t>(d.number_of_subject);
  const std::size_t col_pen = nspl, col_beta = nspl + 2,
                    col_lambda = col_beta + nbeta,
                    col_f1 = col_lambda + nlambda, col_f2 = col_f1 + 1;
  curesampler::logpost_work wk;
  if (!wk.allocate(d)) throw std::bad_alloc();
  std::vector<double> phi(nspl), beta(nbeta), lambda(nlambda), terms(ns);
  // About one interrupt check per few million records evaluated.
  const std::size_t per_draw =
      static_cast<std::size_t>(d.number_of_record_cox) + d.nbins + 1;
  std::size_t every = (std::size_t{1} << 22) / per_draw;
  if (every < 1) every = 1;
  auto at = [&](std::size_t r, std::size_t c) { return draws[r + c * n]; };
  for (std::size_t r = 0; r < n; ++r) {
    for (std::size_t j = 0; j < nspl; ++j) phi[j] = at(r, j);
    for (std::size_t j = 0; j < nbeta; ++j) beta[j] = at(r, col_beta + j);
    for (std::size_t j = 0; j < nlambda; ++j)
      lambda[j] = at(r, col_lambda + j);
    const curesampler::cure_state s{phi.data(), at(r, col_pen),
                                    at(r, col_f1), at(r, col_f2),
                                    beta.data(), lambda.data()};
    lp[r] = curesampler::logpost_eval(d, s, wk,
                                      subject_terms ? terms.data() : nullptr);
    if (subject_terms)
      for (std::size_t i = 0; i < ns; ++i) subject_terms[r + i * n] = terms[i];
    if ((r + 1) % every == 0)
      curesampler::r_protected([] { R_CheckUserInterrupt(); });
  }
}

}  // namespace

// The log-posterior at each row of `draws` (a double matrix, one draw per
// row, columns in the chain's order), for the layout list `layout` (the
// elements of logpost's data arguments by name, with nbeta and nlambda).
// With per_subject TRUE the result is a list of the values and the matrix
// of each draw's per-subject log-likelihood terms (draws x subjects).
extern "C" SEXP logpost_draws_call(SEXP layout, SEXP draws, SEXP per_subject) {
  const curesampler::cure_data d = layout_of(layout);
  if (TYPEOF(draws) != REALSXP || !Rf_isMatrix(draws))
    Rf_error("'draws' must be a double matrix");
  const int ncol = Rf_ncols(draws);
  const double want = dim(d.nsplines_bd) + 2 + d.nbeta + d.nlambda + 2;
  if (static_cast<double>(ncol) != want)
    Rf_error("'draws' has %d columns, the layout's parameters are %.0f", ncol,
             want);
  if (TYPEOF(per_subject) != LGLSXP || XLENGTH(per_subject) != 1 ||
      LOGICAL(per_subject)[0] == NA_LOGICAL)
    Rf_error("'per_subject' must be TRUE or FALSE");
  const bool subjects = LOGICAL(per_subject)[0] != 0;
  const std::size_t n = static_cast<std::size_t>(Rf_nrows(draws));
  SEXP lp = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(n)));
  SEXP terms = PROTECT(subjects ? Rf_allocMatrix(REALSXP, static_cast<int>(n),
                                                 d.number_of_subject)
                                : R_NilValue);
  SEXP jump = nullptr;
  char msg[256] = "";
  guarded(
      [&] {
        evaluate_draws(d, REAL(draws), n, REAL(lp),
                       subjects ? REAL(terms) : nullptr);
      },
      &jump, msg, sizeof msg);
  // Every C++ object of the evaluation is gone by now.
  if (jump) {
    UNPROTECT(2);
    R_ContinueUnwind(jump);
  }
  if (msg[0] != '\0') {
    UNPROTECT(2);
    Rf_error("logpost_draws: %s", msg);
  }
  SEXP out = lp;
  if (subjects) {
    out = PROTECT(Rf_allocVector(VECSXP, 2));
    SET_VECTOR_ELT(out, 0, lp);
    SET_VECTOR_ELT(out, 1, terms);
    UNPROTECT(1);
  }
  UNPROTECT(2);
  return out;
}

// predict_survival over R lists: the grid (cum, edges, width), the paths
// (start, stop, hi, record, subject, in_last, nsubjects, w, x) and the
// draws (lambda, beta, a, b, k), as predict_survival() in R builds them,
// each checked against the counts before anything is read. Returns
// list(surv, cdf, cure), the last two NULL unless `parts` is TRUE.
namespace {

SEXP predict_part(SEXP list, const char* name, SEXPTYPE type, double length) {
  return typed_element(list, name, "prediction's list", type, length);
}

// list(name = value, ...) of the given elements.
SEXP named_list(std::initializer_list<std::pair<const char*, SEXP>> items) {
  const R_xlen_t n = static_cast<R_xlen_t>(items.size());
  SEXP res = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP nm = PROTECT(Rf_allocVector(STRSXP, n));
  R_xlen_t i = 0;
  for (const auto& item : items) {
    SET_VECTOR_ELT(res, i, item.second);
    SET_STRING_ELT(nm, i, Rf_mkChar(item.first));
    ++i;
  }
  Rf_setAttrib(res, R_NamesSymbol, nm);
  UNPROTECT(2);
  return res;
}

std::size_t predict_cols(SEXP list, const char* name, double nrow) {
  SEXP v = element(list, name, "prediction's list");
  if (TYPEOF(v) != REALSXP || !Rf_isMatrix(v) ||
      static_cast<double>(Rf_nrows(v)) != nrow)
    Rf_error("predict: '%s' must be a double matrix of %.0f rows", name, nrow);
  return static_cast<std::size_t>(Rf_ncols(v));
}

}  // namespace

extern "C" SEXP predict_survival_call(SEXP grid, SEXP paths, SEXP draws,
                                      SEXP times, SEXP parts) {
  curesampler::predict_grid g{};
  SEXP edges = element(grid, "edges", "prediction's list");
  if (TYPEOF(edges) != REALSXP || XLENGTH(edges) < 2)
    Rf_error("predict: 'edges' must hold at least two doubles");
  g.cells = static_cast<std::size_t>(XLENGTH(edges)) - 1;
  g.edges = REAL(edges);
  g.width = REAL(predict_part(grid, "width", REALSXP, 1))[0];
  g.threshold = REAL(predict_part(grid, "threshold", REALSXP, 1))[0];
  const std::size_t nd =
      predict_cols(grid, "cum", static_cast<double>(g.cells + 1));
  g.cum = REAL(element(grid, "cum", "prediction's list"));

  curesampler::predict_paths p{};
  SEXP start = element(paths, "start", "prediction's list");
  if (TYPEOF(start) != REALSXP) Rf_error("predict: 'start' must be doubles");
  const double n = static_cast<double>(XLENGTH(start));
  p.nrow = static_cast<std::size_t>(XLENGTH(start));
  p.start = REAL(start);
  p.stop = REAL(predict_part(paths, "stop", REALSXP, n));
  p.hi = REAL(predict_part(paths, "hi", REALSXP, n));
  p.record = INTEGER(predict_part(paths, "record", INTSXP, n));
  p.subject = INTEGER(predict_part(paths, "subject", INTSXP, n));
  p.in_last = INTEGER(predict_part(paths, "in_last", INTSXP, n));
  const int ns = INTEGER(predict_part(paths, "nsubjects", INTSXP, 1))[0];
  p.nw = predict_cols(paths, "w", n);
  p.w = REAL(element(paths, "w", "prediction's list"));
  SEXP x = element(paths, "x", "prediction's list");
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
    Rf_error("predict: 'x' must be a double matrix");
  p.nrecords = static_cast<std::size_t>(Rf_nrows(x));
  p.nx = static_cast<std::size_t>(Rf_ncols(x));
  p.x = REAL(x);
  if (ns < 0) Rf_error("predict: 'nsubjects' must not be negative");
  p.nsubjects = static_cast<std::size_t>(ns);
  // Subjects and records in order, each within its range.
  for (std::size_t j = 0; j < p.nrow; ++j) {
    const int s = p.subject[j], r = p.record[j];
    if (s < 0 || s >= ns || r < 0 ||
        static_cast<std::size_t>(r) >= p.nrecords ||
        (j > 0 && (s < p.subject[j - 1] || r < p.record[j - 1])))
      Rf_error("predict: the rows' subjects and records must be in order "
               "and within their counts (row %zu)", j + 1);
  }

  curesampler::predict_draws d{};
  d.ndraws = nd;
  const double ndd = static_cast<double>(nd);
  if (predict_cols(draws, "lambda", ndd) != p.nw ||
      predict_cols(draws, "beta", ndd) != p.nx)
    Rf_error("predict: 'lambda' and 'beta' must have a column per covariate");
  d.lambda = REAL(element(draws, "lambda", "prediction's list"));
  d.beta = REAL(element(draws, "beta", "prediction's list"));
  d.a = REAL(predict_part(draws, "a", REALSXP, ndd));
  d.b = REAL(predict_part(draws, "b", REALSXP, ndd));
  d.k = REAL(predict_part(draws, "k", REALSXP, ndd));
  SEXP fr = element(draws, "frailty", "prediction's list");
  if (TYPEOF(fr) != LGLSXP || XLENGTH(fr) != 1 || LOGICAL(fr)[0] == NA_LOGICAL)
    Rf_error("predict: 'frailty' must be TRUE or FALSE");
  d.frailty = LOGICAL(fr)[0] != 0;
  if (TYPEOF(times) != REALSXP) Rf_error("predict: 'times' must be doubles");
  if (TYPEOF(parts) != LGLSXP || XLENGTH(parts) != 1 ||
      LOGICAL(parts)[0] == NA_LOGICAL)
    Rf_error("predict: 'parts' must be TRUE or FALSE");
  const bool with_parts = LOGICAL(parts)[0] != 0;
  const std::size_t nt = static_cast<std::size_t>(XLENGTH(times));
  const double rows = static_cast<double>(p.nsubjects) * static_cast<double>(nt);
  if (rows > INT_MAX || static_cast<double>(p.nsubjects) > INT_MAX ||
      nd > static_cast<std::size_t>(INT_MAX))
    Rf_error("predict: the result would be larger than a matrix can hold");

  SEXP surv = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(rows),
                                     static_cast<int>(nd)));
  SEXP cdf = PROTECT(with_parts ? Rf_allocMatrix(REALSXP, static_cast<int>(rows),
                                                 static_cast<int>(nd))
                                : R_NilValue);
  SEXP cure = PROTECT(with_parts ? Rf_allocMatrix(REALSXP, ns, static_cast<int>(nd))
                                 : R_NilValue);
  curesampler::predict_output out{REAL(surv), with_parts ? REAL(cdf) : nullptr,
                                  with_parts ? REAL(cure) : nullptr};
  if (!curesampler::predict_survival(g, p, d, REAL(times), nt, out)) {
    UNPROTECT(3);
    Rf_error("predict: could not allocate working storage");
  }
  SEXP res = named_list({{"surv", surv}, {"cdf", cdf}, {"cure", cure}});
  UNPROTECT(3);
  return res;
}

// The adaptive driver over R lists: the layout list, the chain state (see
// adaptive.h; each element a fresh copy in the result) and the settings.
namespace {

// Element `name` of the chain state: of the given type and exactly `length`
// long.
SEXP state_element(SEXP state, const char* name, SEXPTYPE type, double length) {
  return typed_element(state, name, "chain state", type, length);
}

int setting_int(SEXP settings, const char* name) {
  SEXP v = element(settings, name, "settings list");
  if (TYPEOF(v) != INTSXP || XLENGTH(v) != 1 || INTEGER(v)[0] == NA_INTEGER)
    Rf_error("setting '%s' must be one integer", name);
  return INTEGER(v)[0];
}

double setting_real(SEXP settings, const char* name) {
  SEXP v = element(settings, name, "settings list");
  if (TYPEOF(v) != REALSXP || XLENGTH(v) != 1)
    Rf_error("setting '%s' must be one double", name);
  return REAL(v)[0];
}

}  // namespace

// Runs settings$sweeps sweeps of the adaptive driver from `state` and
// returns list(state, draws, lp): the state after the last sweep, the kept
// draws (one row each, the chain's columns) and their log-posterior values.
// A state whose stream is empty starts the library's uniform stream from
// its seed.
extern "C" SEXP adaptive_call(SEXP layout, SEXP state, SEXP settings) {
  const curesampler::cure_data d = layout_of(layout);
  curesampler::adaptive_settings s{};
  s.sweeps = setting_int(settings, "sweeps");
  s.window = setting_int(settings, "window");
  s.thin = setting_int(settings, "thin");
  s.keep_after = setting_int(settings, "keep_after");
  s.n_splines_estimate = setting_int(settings, "n_splines_estimate");
  s.nu_bd = setting_real(settings, "nu_bd");
  s.adelta_bd = setting_real(settings, "adelta_bd");
  s.bdelta_bd = setting_real(settings, "bdelta_bd");
  SEXP joint = element(settings, "joint", "settings list");
  if (TYPEOF(joint) != LGLSXP || XLENGTH(joint) != 1 ||
      LOGICAL(joint)[0] == NA_LOGICAL)
    Rf_error("setting 'joint' must be TRUE or FALSE");
  s.joint = LOGICAL(joint)[0] != 0;
  s.threads = setting_int(settings, "threads");
  if (s.threads < 1 || s.threads > curesampler::adaptive_max_threads)
    Rf_error("setting 'threads' = %d is outside 1..%d", s.threads,
             curesampler::adaptive_max_threads);
  if (s.n_splines_estimate < 0 || s.n_splines_estimate > d.nsplines_bd)
    Rf_error("n_splines_estimate = %d is outside 0..nsplines_bd = %d",
             s.n_splines_estimate, d.nsplines_bd);
  if (s.sweeps < 0 || s.thin < 1)
    Rf_error("adaptive: thin = %d must be at least 1 and sweeps = %d not "
             "negative", s.thin, s.sweeps);
  const double dim = curesampler::adaptive_dimension(d, s.n_splines_estimate);
  SEXP ridges = element(settings, "ridges", "settings list");
  if (TYPEOF(ridges) != REALSXP || !Rf_isMatrix(ridges) ||
      static_cast<double>(Rf_nrows(ridges)) != dim)
    Rf_error("setting 'ridges' must be a double matrix of %.0f rows", dim);
  s.ridges = REAL(ridges);
  s.nridge = Rf_ncols(ridges);
  const double nb = curesampler::adaptive_nblocks + s.nridge;

  SEXP out_state = PROTECT(Rf_duplicate(state));
  curesampler::adaptive_state st{};
  st.phi_bd = REAL(state_element(out_state, "phi_bd", REALSXP, d.nsplines_bd));
  st.pen_bd = REAL(state_element(out_state, "pen_bd", REALSXP, 1));
  st.delta_bd = REAL(state_element(out_state, "delta_bd", REALSXP, 1));
  st.beta = REAL(state_element(out_state, "beta", REALSXP, d.nbeta));
  st.lambda = REAL(state_element(out_state, "lambda", REALSXP, d.nlambda));
  st.frailty1 = REAL(state_element(out_state, "frailty1", REALSXP, 1));
  st.frailty2 = REAL(state_element(out_state, "frailty2", REALSXP, 1));
  st.sweep = INTEGER(state_element(out_state, "sweep", INTSXP, 1));
  st.mean = REAL(state_element(out_state, "mean", REALSXP, dim));
  st.m2 = REAL(state_element(out_state, "m2", REALSXP, dim * dim));
  st.count = INTEGER(state_element(out_state, "count", INTSXP, 1));
  st.cov = REAL(state_element(out_state, "cov", REALSXP, dim * dim));
  st.log_scale = REAL(state_element(out_state, "log_scale", REALSXP, nb));
  st.accepted = INTEGER(state_element(out_state, "accepted", INTSXP, nb));
  st.post_sweeps = INTEGER(state_element(out_state, "post_sweeps", INTSXP, 1));
  // The stream's four 64-bit words travel as eight integers.
  SEXP stream = element(out_state, "stream", "chain state");
  std::uint64_t words[4];
  if (TYPEOF(stream) == INTSXP && XLENGTH(stream) == 8) {
    std::memcpy(words, INTEGER(stream), sizeof words);
  } else if (XLENGTH(stream) == 0) {
    SEXP seed = state_element(out_state, "seed", INTSXP, 1);
    unifseed_(INTEGER(seed));
    curesampler::own_stream_get(words);
  } else {
    Rf_error("the chain state's 'stream' must be 8 integers or empty");
  }
  if ((words[0] | words[1] | words[2] | words[3]) == 0)
    Rf_error("the chain state's 'stream' is all zero, which the generator "
             "never reaches");
  SEXP stream_out = PROTECT(Rf_allocVector(INTSXP, 8));
  SEXP names = Rf_getAttrib(out_state, R_NamesSymbol);
  for (R_xlen_t i = 0; i < XLENGTH(out_state); ++i)
    if (std::strcmp(CHAR(STRING_ELT(names, i)), "stream") == 0)
      SET_VECTOR_ELT(out_state, i, stream_out);
  st.stream = words;

  const std::size_t kept = curesampler::adaptive_kept(s, *st.sweep);
  const int ncol = d.nsplines_bd + 2 + d.nbeta + d.nlambda + 2;
  if (kept > static_cast<std::size_t>(INT_MAX))
    Rf_error("adaptive: %zu kept draws are more than a matrix can hold", kept);
  SEXP draws = PROTECT(Rf_allocMatrix(REALSXP, static_cast<int>(kept), ncol));
  SEXP lp = PROTECT(Rf_allocVector(REALSXP, static_cast<R_xlen_t>(kept)));
  curesampler::adaptive_output out{REAL(draws), REAL(lp), kept};
  char msg[256] = "";
  bool refused = false;
  SEXP jump = nullptr;
  guarded(
      [&] {
        r_services services;
        refused = !curesampler::run_adaptive(d, s, st, out, services, msg,
                                             sizeof msg);
      },
      &jump, msg, sizeof msg);
  if (jump) {
    UNPROTECT(4);
    R_ContinueUnwind(jump);
  }
  if (refused || msg[0] != '\0') {
    UNPROTECT(4);
    Rf_error("adaptive: %s", msg);
  }
  std::memcpy(INTEGER(stream_out), words, sizeof words);
  SEXP res = PROTECT(Rf_allocVector(VECSXP, 3));
  SET_VECTOR_ELT(res, 0, out_state);
  SET_VECTOR_ELT(res, 1, draws);
  SET_VECTOR_ELT(res, 2, lp);
  SEXP nm = PROTECT(Rf_allocVector(STRSXP, 3));
  SET_STRING_ELT(nm, 0, Rf_mkChar("state"));
  SET_STRING_ELT(nm, 1, Rf_mkChar("draws"));
  SET_STRING_ELT(nm, 2, Rf_mkChar("lp"));
  Rf_setAttrib(res, R_NamesSymbol, nm);
  UNPROTECT(6);
  return res;
}
