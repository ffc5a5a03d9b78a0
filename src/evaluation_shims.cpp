// The shims that evaluate: logpost_ and its .Call shim, the log-posterior
// of many draws over the layout list, survival predictions, row quantiles
// and the vector functions; and the release of the allocator's free
// memory. A failure of the core ends in one R error once
// its C++ objects are gone.
#include "fp_contract.h"

#include <R.h>
#include <Rinternals.h>

#include <climits>
#include <cstdint>
#include <cstdio>
#include <new>
#include <vector>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include "boundary.h"
#include "curesampler.h"
#include "interrupt.h"
#include "parameter_layout.h"
#include "r_lists.h"
#include "r_unwind.h"
#include "vector_math.h"

using r_lists::draws_columns;
using r_lists::element;
using r_lists::layout_of;
using r_lists::named_list;
using r_lists::typed_element;

namespace {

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

namespace {

// Evaluates draws r = 0..n-1 (rows of a column-major matrix of n rows in
// the chain's columns, parameter_layout) into lp and, when given,
// subject_terms (n x number_of_subject). A frailty parameter without a
// column is held at 0. Throws what stops it.
void evaluate_draws(const curesampler::cure_data& d, const double* draws,
                    std::size_t n, double* lp, double* subject_terms) {
  const std::size_t ns = static_cast<std::size_t>(d.number_of_subject);
  curesampler::logpost_work wk;
  if (!wk.allocate(d)) throw std::bad_alloc();
  // the subjects' terms only where they are asked for: n doubles of
  // subjects on large data
  std::vector<double> terms(subject_terms ? ns : 0);
  curesampler::draw_row row(d);
  const std::size_t every = curesampler::interrupt_every(d, 1);
  for (std::size_t r = 0; r < n; ++r) {
    const curesampler::cure_state s = row.read(draws, n, r);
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
  draws_columns(draws, d);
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
  curesampler::guarded(
      [&] {
        evaluate_draws(d, REAL(draws), n, REAL(lp),
                       subjects ? REAL(terms) : nullptr);
      },
      &jump, msg, sizeof msg);
  // Every C++ object of the evaluation is gone by now.
  curesampler::guarded_end(jump, msg, "logpost_draws", 2);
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

// .Call shim of the largest absolute value of each column of the double
// matrix m, without the copies abs() and apply() make of a large one; NaN
// for a column that holds NA or NaN, where max(abs()) gives NA or NaN.
extern "C" SEXP col_abs_max_call(SEXP m) {
  if (TYPEOF(m) != REALSXP || !Rf_isMatrix(m))
    Rf_error("'m' must be a double matrix");
  const std::size_t nrow = static_cast<std::size_t>(Rf_nrows(m));
  const int ncol = Rf_ncols(m);
  SEXP out = PROTECT(Rf_allocVector(REALSXP, ncol));
  const double* v = REAL(m);
  for (int j = 0; j < ncol; ++j) {
    const double* col = v + nrow * static_cast<std::size_t>(j);
    double best = R_NegInf;
    for (std::size_t i = 0; i < nrow; ++i) {
      const double a = col[i] < 0 ? -col[i] : col[i];
      if (a != a) {
        best = R_NaN;
        break;
      }
      if (a > best) best = a;
    }
    REAL(out)[j] = best;
  }
  UNPROTECT(1);
  return out;
}

// .Call shim of cubicbsplines_: the basis at the points x (a double vector)
// over [xl, xr] with ndx intervals, checked by the R code, written straight
// into the result. An entry the routine leaves unwritten stays NA.
extern "C" SEXP cubicbsplines_call(SEXP x, SEXP xl, SEXP xr, SEXP ndx) {
  need(x, REALSXP, 0, "x");
  need(xl, REALSXP, 1, "xl");
  need(xr, REALSXP, 1, "xr");
  need(ndx, INTSXP, 1, "ndx");
  const R_xlen_t nx = XLENGTH(x);
  const int nd = INTEGER(ndx)[0];
  if (nx > INT_MAX || nd < 1 || nd > INT_MAX - 7 ||
      static_cast<double>(nx) * (static_cast<double>(nd) + 3.0) > INT_MAX)
    Rf_error("cubicbsplines: the basis is too large");
  const int n = static_cast<int>(nx);
  SEXP b = PROTECT(Rf_allocMatrix(REALSXP, n, nd + 3));
  double* out = REAL(b);
  const R_xlen_t len = XLENGTH(b);
  for (R_xlen_t k = 0; k < len; ++k) out[k] = NA_REAL;
  if (n > 0) cubicbsplines_(REAL(x), &n, REAL(xl), REAL(xr), &nd, out);
  UNPROTECT(1);
  return b;
}

// .Call shim that hands the C allocator's free memory back to the system
// (glibc's malloc_trim): the vectors R frees at a collection leave holes
// in the heap that stay resident, tens of MB beside a large layout, until
// something of their size is allocated again. TRUE where memory was
// released; FALSE where nothing was, or the allocator has no such call.
extern "C" SEXP release_free_memory_call(void) {
#if defined(__GLIBC__)
  return Rf_ScalarLogical(malloc_trim(0) != 0);
#else
  return Rf_ScalarLogical(FALSE);
#endif
}
