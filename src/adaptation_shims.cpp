// .Call shims of the adaptation's pieces (adaptation.h), so that their
// answers can be checked from R against known ones.
#include "fp_contract.h"

#include <R.h>
#include <Rinternals.h>

#include <vector>

#include "adaptation.h"
#include "boundary.h"
#include "r_lists.h"

namespace {

int one_count(SEXP v, const char* name) {
  if (TYPEOF(v) != INTSXP || XLENGTH(v) != 1 || INTEGER(v)[0] == NA_INTEGER ||
      INTEGER(v)[0] < 0)
    Rf_error("'%s' must be one non-negative integer", name);
  return INTEGER(v)[0];
}

// A square double matrix's order.
int order_of(SEXP m, const char* name) {
  if (TYPEOF(m) != REALSXP || !Rf_isMatrix(m) || Rf_nrows(m) != Rf_ncols(m))
    Rf_error("'%s' must be a square double matrix", name);
  return Rf_nrows(m);
}

}  // namespace

// Of the schedule of adaptation window `window`, for sweeps 1..sweeps:
// list(adapts, counts, ends), a logical each.
extern "C" SEXP epoch_schedule_call(SEXP window, SEXP sweeps) {
  const curesampler::epoch_schedule s(one_count(window, "window"));
  const int n = one_count(sweeps, "sweeps");
  SEXP adapts = PROTECT(Rf_allocVector(LGLSXP, n));
  SEXP counts = PROTECT(Rf_allocVector(LGLSXP, n));
  SEXP ends = PROTECT(Rf_allocVector(LGLSXP, n));
  for (int m = 1; m <= n; ++m) {
    LOGICAL(adapts)[m - 1] = s.adapts(m);
    LOGICAL(counts)[m - 1] = s.counts(m);
    LOGICAL(ends)[m - 1] = s.ends(m);
  }
  SEXP res = r_lists::named_list(
      {{"adapts", adapts}, {"counts", counts}, {"ends", ends}});
  UNPROTECT(3);
  return res;
}

// The running covariance of the rows of x (draws x dim), the first `split`
// added, saved and loaded into a new one that adds the rest: list(mean, m2,
// count, cov), cov the estimate over the matrix `cov` it starts from.
extern "C" SEXP welford_call(SEXP x, SEXP cov, SEXP split) {
  if (TYPEOF(x) != REALSXP || !Rf_isMatrix(x))
    Rf_error("'x' must be a double matrix");
  const int n = Rf_nrows(x), dim = Rf_ncols(x);
  if (order_of(cov, "cov") != dim)
    Rf_error("'cov' must have a row and a column per column of 'x'");
  const int k = one_count(split, "split");
  if (k > n) Rf_error("'split' must be at most the rows of 'x'");
  SEXP mean = PROTECT(Rf_allocVector(REALSXP, dim));
  SEXP m2 = PROTECT(Rf_allocMatrix(REALSXP, dim, dim));
  SEXP count = PROTECT(Rf_allocVector(INTSXP, 1));
  SEXP est = PROTECT(Rf_duplicate(cov));
  std::vector<double> row(dim);
  auto add_rows = [&](curesampler::welford_covariance& w, int from, int to) {
    for (int i = from; i < to; ++i) {
      for (int j = 0; j < dim; ++j)
        row[j] = REAL(x)[i + static_cast<R_xlen_t>(j) * n];
      w.add(row.data());
    }
  };
  curesampler::welford_covariance first(dim);
  add_rows(first, 0, k);
  first.save(REAL(mean), REAL(m2), INTEGER(count));
  curesampler::welford_covariance rest(dim);
  rest.load(REAL(mean), REAL(m2), INTEGER(count)[0]);
  add_rows(rest, k, n);
  rest.save(REAL(mean), REAL(m2), INTEGER(count));
  rest.estimate(REAL(est));
  SEXP res = r_lists::named_list(
      {{"mean", mean}, {"m2", m2}, {"count", count}, {"cov", est}});
  UNPROTECT(4);
  return res;
}

// The proposal factors from the base covariance `cov` for the blocks of
// the given offsets (from 0) and sizes: list(cov, blocks, joint), cov as
// the factory leaves it, blocks a list of each block's lower factor.
extern "C" SEXP proposal_factory_call(SEXP cov, SEXP offsets, SEXP sizes) {
  const int dim = order_of(cov, "cov");
  if (TYPEOF(offsets) != INTSXP || TYPEOF(sizes) != INTSXP ||
      XLENGTH(offsets) != XLENGTH(sizes))
    Rf_error("'offsets' and 'sizes' must be integers of one length");
  const int nb = static_cast<int>(XLENGTH(sizes));
  std::vector<curesampler::block_span> blocks(nb);
  for (int b = 0; b < nb; ++b) {
    const int o = INTEGER(offsets)[b], k = INTEGER(sizes)[b];
    if (o == NA_INTEGER || k == NA_INTEGER || o < 0 || k < 0 || o > dim - k)
      Rf_error("block %d lies outside the covariance", b + 1);
    blocks[b] = {o, k};
  }
  SEXP out_cov = PROTECT(Rf_duplicate(cov));
  curesampler::proposal_factory f(dim, blocks.data(), nb);
  f.factor(REAL(out_cov));
  SEXP factors = PROTECT(Rf_allocVector(VECSXP, nb));
  for (int b = 0; b < nb; ++b) {
    const int k = blocks[b].size;
    SEXP l = Rf_allocMatrix(REALSXP, k, k);
    SET_VECTOR_ELT(factors, b, l);
    const double* src = f.block(b);
    for (int i = 0; i < k * k; ++i) REAL(l)[i] = src[i];
  }
  SEXP joint = PROTECT(Rf_allocMatrix(REALSXP, dim, dim));
  for (int i = 0; i < dim * dim; ++i) REAL(joint)[i] = f.joint()[i];
  SEXP res = r_lists::named_list(
      {{"cov", out_cov}, {"blocks", factors}, {"joint", joint}});
  UNPROTECT(3);
  return res;
}
