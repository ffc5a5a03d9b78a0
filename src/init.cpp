// Registration of every native routine with R, and the .Call shims for the
// two routines that return their result as the function value.
#include <R.h>
#include <R_ext/Rdynload.h>
#include <Rinternals.h>

#include "curesampler.h"

namespace {

// Checks one argument of a shim before anything is allocated.
void need(SEXP v, SEXPTYPE type, double length, const char* name) {
  if (static_cast<SEXPTYPE>(TYPEOF(v)) != type)
    Rf_error("'%s' must be of type %s", name, Rf_type2char(type));
  if (static_cast<double>(XLENGTH(v)) < length)
    Rf_error("'%s' has length %lld, needs at least %.0f", name,
             static_cast<long long>(XLENGTH(v)), length);
}

double dim(int v) { return v > 0 ? static_cast<double>(v) : 0.0; }

}  // namespace

// .Call shim of logpost_: the 26 arguments in their order, each an R vector
// of the right type and at least the length its shape asks for.
extern "C" SEXP logpost_call(SEXP number_of_subject, SEXP number_of_record_theta,
                             SEXP number_of_record_cox,
                             SEXP number_of_measurement_psubject, SEXP event,
                             SEXP begin, SEXP nsplines_bd, SEXP rank_penalty,
                             SEXP phi_bd, SEXP sb_bd, SEXP sbm_bd, SEXP nbins,
                             SEXP width, SEXP upto, SEXP penalty_bd, SEXP pen_bd,
                             SEXP frailty1, SEXP frailty2, SEXP x, SEXP beta,
                             SEXP nbeta, SEXP w, SEXP lambda, SEXP nlambda,
                             SEXP sd_cov, SEXP sd_frailty) {
  need(number_of_subject, INTSXP, 1, "number_of_subject");
  need(number_of_record_theta, INTSXP, 1, "number_of_record_theta");
  need(number_of_record_cox, INTSXP, 1, "number_of_record_cox");
  need(nsplines_bd, INTSXP, 1, "nsplines_bd");
  need(rank_penalty, INTSXP, 1, "rank_penalty");
  need(nbins, INTSXP, 1, "nbins");
  need(nbeta, INTSXP, 1, "nbeta");
  need(nlambda, INTSXP, 1, "nlambda");
  const double ns = dim(INTEGER(number_of_subject)[0]);
  const double nt = dim(INTEGER(number_of_record_theta)[0]);
  const double nc = dim(INTEGER(number_of_record_cox)[0]);
  const double np = dim(INTEGER(nsplines_bd)[0]);
  const double nr = dim(INTEGER(rank_penalty)[0]);
  const double nb = dim(INTEGER(nbins)[0]);
  const double nx = dim(INTEGER(nbeta)[0]);
  const double nw = dim(INTEGER(nlambda)[0]);
  need(number_of_measurement_psubject, INTSXP, ns,
       "number_of_measurement_psubject");
  need(event, REALSXP, nc, "event");
  need(begin, REALSXP, nc, "begin");
  need(phi_bd, REALSXP, np, "phi_bd");
  need(sb_bd, REALSXP, nc * np, "sb_bd");
  need(sbm_bd, REALSXP, nb * np, "sbm_bd");
  need(width, REALSXP, 1, "width");
  need(upto, INTSXP, nc, "upto");
  need(penalty_bd, REALSXP, nr * nr, "penalty_bd");
  need(pen_bd, REALSXP, 1, "pen_bd");
  need(frailty1, REALSXP, 1, "frailty1");
  need(frailty2, REALSXP, 1, "frailty2");
  need(x, REALSXP, nt * nx, "x");
  need(beta, REALSXP, nx, "beta");
  need(w, REALSXP, nc * nw, "w");
  need(lambda, REALSXP, nw, "lambda");
  need(sd_cov, REALSXP, 1, "sd_cov");
  need(sd_frailty, REALSXP, 1, "sd_frailty");
  const double v = logpost_(
      INTEGER(number_of_subject), INTEGER(number_of_record_theta),
      INTEGER(number_of_record_cox), INTEGER(number_of_measurement_psubject),
      REAL(event), REAL(begin), INTEGER(nsplines_bd), INTEGER(rank_penalty),
      REAL(phi_bd), REAL(sb_bd), REAL(sbm_bd), INTEGER(nbins), REAL(width),
      INTEGER(upto), REAL(penalty_bd), REAL(pen_bd), REAL(frailty1),
      REAL(frailty2), REAL(x), REAL(beta), INTEGER(nbeta), REAL(w),
      REAL(lambda), INTEGER(nlambda), REAL(sd_cov), REAL(sd_frailty));
  return Rf_ScalarReal(v);
}

// .Call shim of normrnd_: one standard normal variate, no state bracket of
// its own (bracket it with rndstart and rndend, as a host would).
extern "C" SEXP normrnd_call(void) { return Rf_ScalarReal(normrnd_()); }

namespace {

#define REAL_ REALSXP
#define INT_ INTSXP

R_NativePrimitiveArgType cubicbsplines_t[] = {REAL_, INT_, REAL_, REAL_, INT_, REAL_};
R_NativePrimitiveArgType seq_t[] = {REAL_, REAL_, INT_, REAL_};
R_NativePrimitiveArgType penmat_t[] = {INT_, INT_, INT_, REAL_};
R_NativePrimitiveArgType coefbin_t[] = {INT_, REAL_};
R_NativePrimitiveArgType cholesky_t[] = {REAL_, INT_, REAL_};
R_NativePrimitiveArgType inverse_t[] = {REAL_, INT_, REAL_, INT_};
R_NativePrimitiveArgType covariance_t[] = {INT_, INT_, REAL_, REAL_};
R_NativePrimitiveArgType mhstep_t[] = {INT_, REAL_, REAL_, REAL_, REAL_, INT_,
                                       INT_, REAL_, REAL_, REAL_, INT_};
R_NativePrimitiveArgType unifseed_t[] = {INT_};
R_NativePrimitiveArgType rnorm_t[] = {INT_, REAL_};
R_NativePrimitiveArgType rgamma_t[] = {INT_, REAL_, REAL_, REAL_};
R_NativePrimitiveArgType poisrnd_t[] = {REAL_, REAL_};
R_NativePrimitiveArgType betarnd_t[] = {REAL_, REAL_, REAL_};
R_NativePrimitiveArgType normcdf_t[] = {REAL_, REAL_, REAL_, REAL_};
R_NativePrimitiveArgType gammarnd_t[] = {REAL_, REAL_, REAL_};
R_NativePrimitiveArgType gammadens_t[] = {REAL_, REAL_, REAL_, INT_, REAL_};
R_NativePrimitiveArgType gammacdf_t[] = {REAL_, REAL_, REAL_, INT_, INT_, REAL_};
R_NativePrimitiveArgType promtimectd_t[] = {
    INT_,  INT_,  INT_,  INT_,  INT_,  INT_,  REAL_, REAL_, INT_,  INT_,
    INT_,  REAL_, REAL_, REAL_, REAL_, INT_,  REAL_, INT_,  REAL_, REAL_,
    REAL_, REAL_, REAL_, REAL_, REAL_, REAL_, REAL_, REAL_, REAL_, REAL_,
    REAL_, REAL_, REAL_, INT_,  REAL_, REAL_, REAL_, INT_,  REAL_, REAL_,
    REAL_, REAL_, REAL_, REAL_, REAL_, INT_,  REAL_, REAL_, REAL_};

#define FDEF(name, n, types) \
  { #name, reinterpret_cast<DL_FUNC>(&name##_), n, types }

const R_FortranMethodDef fortran_methods[] = {
    FDEF(cubicbsplines, 6, cubicbsplines_t),
    FDEF(seq, 4, seq_t),
    FDEF(penmat, 4, penmat_t),
    FDEF(coefbin, 2, coefbin_t),
    FDEF(cholesky, 3, cholesky_t),
    FDEF(inverse, 4, inverse_t),
    FDEF(covariance, 4, covariance_t),
    FDEF(mhstep, 11, mhstep_t),
    FDEF(unifseed, 1, unifseed_t),
    FDEF(rnorm, 2, rnorm_t),
    FDEF(rgamma, 4, rgamma_t),
    FDEF(rndstart, 0, nullptr),
    FDEF(rndend, 0, nullptr),
    FDEF(poisrnd, 2, poisrnd_t),
    FDEF(betarnd, 3, betarnd_t),
    FDEF(normcdf, 4, normcdf_t),
    FDEF(gammarnd, 3, gammarnd_t),
    FDEF(gammadens, 5, gammadens_t),
    FDEF(gammacdf, 6, gammacdf_t),
    FDEF(gammaquant, 6, gammacdf_t),
    FDEF(promtimectd, 49, promtimectd_t),
    FDEF(promtimectd_reference, 49, promtimectd_t),
    {nullptr, nullptr, 0, nullptr}};

const R_CallMethodDef call_methods[] = {
    {"logpost_call", reinterpret_cast<DL_FUNC>(&logpost_call), 26},
    {"normrnd_call", reinterpret_cast<DL_FUNC>(&normrnd_call), 0},
    {nullptr, nullptr, 0}};

}  // namespace

extern "C" void R_init_curesampler(DllInfo* dll) {
  R_registerRoutines(dll, nullptr, call_methods, fortran_methods, nullptr);
  // Hosts find the routines by name too.
  R_useDynamicSymbols(dll, TRUE);
}
