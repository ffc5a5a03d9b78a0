// Reading R's named lists: see r_lists.h.
#include "fp_contract.h"

#include "r_lists.h"

#include <cstring>

#include "parameter_layout.h"

namespace r_lists {

// Scans from the front, so with duplicate names the first match wins. A nullptr means that the
// name is absent, or that the object is no list or has no names; an element that is present but
// holds R's NULL comes back as R_NilValue, which is not nullptr.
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

SEXP element(SEXP list, const char* name, const char* what) {
  SEXP v = find_element(list, name);
  if (v == nullptr) Rf_error("the %s has no element '%s'", what, name);
  return v;
}

// The length is a double so that a product of counts can be passed without int overflow. It must
// match exactly, whereas of_type() below accepts longer vectors.
SEXP typed_element(SEXP list, const char* name, const char* what,
                   SEXPTYPE type, double length) {
  SEXP v = element(list, name, what);
  if (static_cast<SEXPTYPE>(TYPEOF(v)) != type ||
      static_cast<double>(XLENGTH(v)) != length)
    Rf_error("'%s' of the %s must be of type %s and length %.0f", name, what,
             Rf_type2char(type), length);
  return v;
}

// Changes the list in place and does not stop at the first match, so duplicates are all replaced;
// without a match the list stays as it was.
void set_element(SEXP list, const char* name, SEXP v) {
  SEXP names = Rf_getAttrib(list, R_NamesSymbol);
  for (R_xlen_t i = 0; i < XLENGTH(list); ++i)
    if (std::strcmp(CHAR(STRING_ELT(names, i)), name) == 0)
      SET_VECTOR_ELT(list, i, v);
}

namespace {

// A count stored as one integer, at least 0.
int count_of(SEXP list, const char* name) {
  SEXP v = element(list, name);
  // NA_integer_ is the smallest int, so the test for negative values refuses it too.
  if (TYPEOF(v) != INTSXP || XLENGTH(v) != 1 || INTEGER(v)[0] < 0)
    Rf_error("layout element '%s' must be one non-negative integer", name);
  return INTEGER(v)[0];
}

// Widening a count before multiplying keeps sizes exact: 100000 records by 30000 columns is 3e9,
// beyond a 32-bit int.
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

}  // namespace

int draws_columns(SEXP draws, const curesampler::cure_data& d) {
  if (TYPEOF(draws) != REALSXP || !Rf_isMatrix(draws))
    Rf_error("'draws' must be a double matrix");
  const int ncol = Rf_ncols(draws);
  const int want = curesampler::parameter_layout(d).columns();
  if (ncol != want)
    Rf_error("'draws' has %d columns, the layout's parameters are %d", ncol,
             want);
  return ncol;
}

// The counts come first because they give the lengths the arrays are checked against. The array
// pointers in the result point into the list's own vectors, so the list must stay protected from
// R's garbage collector while the result is in use.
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
  // Without this element d.frailty keeps the value that d{} gave it.
  if (SEXP v = find_element(layout, "frailty")) {
    // NA is a nonzero int in a logical vector, so without this test it would be read as TRUE.
    if (TYPEOF(v) != LGLSXP || XLENGTH(v) != 1 || LOGICAL(v)[0] == NA_LOGICAL)
      Rf_error("layout element 'frailty' must be TRUE or FALSE");
    d.frailty = LOGICAL(v)[0] != 0;
  }
  char msg[256];
  // Runs last because it reads the arrays up to the counts, whose lengths are established only by
  // the calls above.
  if (!curesampler::check_layout(d, msg, sizeof msg))
    Rf_error("the layout is not valid: %s", msg);
  return d;
}

// The caller must keep the items protected, since the allocations here can trigger a collection
// before they are stored. The result is returned unprotected.
SEXP named_list(std::initializer_list<std::pair<const char*, SEXP>> items) {
  const R_xlen_t n = static_cast<R_xlen_t>(items.size());
  SEXP res = PROTECT(Rf_allocVector(VECSXP, n));
  SEXP nm = PROTECT(Rf_allocVector(STRSXP, n));
  R_xlen_t i = 0;
  for (const auto& item : items) {
    SET_VECTOR_ELT(res, i, item.second);
    // Rf_mkChar allocates, which is why both res and nm are still protected here.
    SET_STRING_ELT(nm, i, Rf_mkChar(item.first));
    ++i;
  }
  Rf_setAttrib(res, R_NamesSymbol, nm);
  UNPROTECT(2);
  return res;
}

}  // namespace r_lists
