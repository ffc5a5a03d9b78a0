// The .Call shims, declared for their definitions and for the registration
// file.
#ifndef CURESAMPLER_BOUNDARY_H
#define CURESAMPLER_BOUNDARY_H

#include <Rinternals.h>

#include "arguments.h"

// One SEXP parameter per argument of a list of arguments.h.
#define CURESAMPLER_SEXP_COUNT_(name) , SEXP name
#define CURESAMPLER_SEXP_ARG_(type, name, length) , SEXP name
#define CURESAMPLER_SEXP_PARAMS(list) \
  CURESAMPLER_JOIN(list, CURESAMPLER_SEXP_COUNT_, CURESAMPLER_SEXP_ARG_)

// logpost_ over R vectors: the 26 arguments in their order.
extern "C" SEXP logpost_call(CURESAMPLER_SEXP_PARAMS(CURESAMPLER_LOGPOST_ARGS));
extern "C" SEXP normrnd_call(void);
extern "C" SEXP logpost_draws_call(SEXP layout, SEXP draws, SEXP per_subject);
extern "C" SEXP logpost_gradient_call(SEXP layout, SEXP draws, SEXP threads);
extern "C" SEXP row_quantiles_call(SEXP m, SEXP probs);
extern "C" SEXP predict_survival_call(SEXP grid, SEXP paths, SEXP draws,
                                      SEXP times, SEXP parts);
extern "C" SEXP adaptive_call(SEXP layout, SEXP state, SEXP settings);
extern "C" SEXP adaptive_lists_call(SEXP layout, SEXP n_splines_estimate,
                                    SEXP nridge);
extern "C" SEXP vector_math_call(SEXP x, SEXP which);
extern "C" SEXP proposal_cholesky_call(SEXP a);
extern "C" SEXP coordinates_call(SEXP x, SEXP places, SEXP reference,
                                 SEXP inverse);
extern "C" SEXP epoch_schedule_call(SEXP window, SEXP sweeps);
extern "C" SEXP welford_call(SEXP x, SEXP cov, SEXP split);
extern "C" SEXP proposal_factory_call(SEXP cov, SEXP offsets, SEXP sizes);
extern "C" SEXP col_abs_max_call(SEXP m);
extern "C" SEXP release_free_memory_call(void);
extern "C" SEXP cubicbsplines_call(SEXP x, SEXP xl, SEXP xr, SEXP ndx);
// promtimectd_ over a named list of its arguments, the inputs read where
// they lie: .Fortran would copy each of them, the data arrays included.
extern "C" SEXP promtimectd_call(SEXP args, SEXP reference);

#endif
