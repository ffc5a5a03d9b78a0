// The .Call shim of the gradient: the log-posterior and its gradient at
// each row of a draws matrix, over the layout list, the chunks run by a
// team of threads started and joined within the call.
#include "fp_contract.h"

#include <R.h>
#include <Rinternals.h>

#include <cstdio>
#include <new>
#include <vector>

#include "adaptive.h"
#include "block_evaluator.h"
#include "boundary.h"
#include "curesampler.h"
#include "gradient.h"
#include "interrupt.h"
#include "parameter_layout.h"
#include "r_lists.h"
#include "r_unwind.h"
#include "threads.h"

namespace {

// Draws r = 0..n-1 (rows of a column-major n-row matrix in the chain's
// columns) into lp and grad (n x columns, the same order; 0 for pen_bd and
// delta_bd). A frailty parameter without a column is held at 0.
void gradient_draws(const curesampler::cure_data& d, const double* draws,
                    std::size_t n, int threads, double* lp, double* grad) {
  using curesampler::chain_part;
  curesampler::thread_team team(threads);
  curesampler::gradient_work wk;
  if (!wk.allocate(d, team.size())) throw std::bad_alloc();
  std::vector<double> g(curesampler::gradient_size(d));
  curesampler::draw_row row(d);
  const curesampler::chunk_runner run =
      curesampler::chunk_runner::over(team);
  const std::size_t every = curesampler::interrupt_every(d, 2);
  const std::size_t np = static_cast<std::size_t>(d.nsplines_bd);
  for (std::size_t r = 0; r < n; ++r) {
    const curesampler::cure_state s = row.read(draws, n, r);
    lp[r] = curesampler::logpost_gradient(d, s, wk, run, g.data());
    // g holds phi_bd, beta, lambda, frailty1, frailty2
    const double* at = g.data();
    row.put(chain_part::phi_bd, grad, n, r, at);
    row.put(chain_part::beta, grad, n, r, at + np);
    row.put(chain_part::lambda, grad, n, r, at + np + d.nbeta);
    row.put(chain_part::frailty1, grad, n, r, at + np + d.nbeta + d.nlambda);
    row.put(chain_part::frailty2, grad, n, r,
            at + np + d.nbeta + d.nlambda + 1);
    const double zero = 0.0;
    row.put(chain_part::pen_bd, grad, n, r, &zero);
    row.put(chain_part::delta_bd, grad, n, r, &zero);
    if ((r + 1) % every == 0)
      curesampler::r_protected([] { R_CheckUserInterrupt(); });
  }
}

}  // namespace

// list(lp, gradient): the log-posterior at each row of `draws` (a double
// matrix in the chain's columns) for the layout list, as logpost_draws_call
// gives it, and its gradient (a matrix of the same shape), computed by
// `threads` threads (the bits the same for any number).
extern "C" SEXP logpost_gradient_call(SEXP layout, SEXP draws, SEXP threads) {
  const curesampler::cure_data d = r_lists::layout_of(layout);
  const int ncol = r_lists::draws_columns(draws, d);
  if (TYPEOF(threads) != INTSXP || XLENGTH(threads) != 1 ||
      INTEGER(threads)[0] == NA_INTEGER || INTEGER(threads)[0] < 1 ||
      INTEGER(threads)[0] > curesampler::adaptive_max_threads)
    Rf_error("'threads' must be a whole number from 1 to %d",
             curesampler::adaptive_max_threads);
  const int nthreads = INTEGER(threads)[0];
  const int nrow = Rf_nrows(draws);
  const std::size_t n = static_cast<std::size_t>(nrow);
  SEXP lp = PROTECT(Rf_allocVector(REALSXP, nrow));
  SEXP grad = PROTECT(Rf_allocMatrix(REALSXP, nrow, ncol));
  SEXP jump = nullptr;
  char msg[256] = "";
  curesampler::guarded(
      [&] {
        gradient_draws(d, REAL(draws), n, nthreads, REAL(lp), REAL(grad));
      },
      &jump, msg, sizeof msg);
  // Every C++ object of the evaluation is gone by now.
  curesampler::guarded_end(jump, msg, "logpost_gradient", 2);
  SEXP out = r_lists::named_list({{"lp", lp}, {"gradient", grad}});
  UNPROTECT(2);
  return out;
}
