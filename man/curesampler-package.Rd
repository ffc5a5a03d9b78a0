\name{curesampler-package}
\alias{curesampler-package}
\alias{curesampler}
\alias{promtimectd}
\alias{unifseed}
\docType{package}
\title{Bayesian Promotion-Time Cure Model with Time-Dependent Covariates}
\description{
  Fits a Bayesian promotion-time cure model to right-censored survival data
  in counting-process form by adaptive Metropolis sampling (Langevin moves
  without a frailty, random-walk blocks with one). Start
  with \code{\link{cure_mcmc}}; the bundled data set \code{\link{curesim}}
  serves as an example.
}
\section{The compiled routines}{
  The library in the package's shared object exports its routines under
  their names followed by one underscore, every argument by address (32-bit
  integers, doubles, column-major arrays), so that a host finds them by name
  and R calls them with \code{.Fortran("name", ..., PACKAGE = "curesampler")}.
  A routine called this way cannot know how long its arrays are: the
  caller must size each as its documented shape asks (the R functions of
  the package and the \code{.Call} shims check that). What the library
  checks itself, it reads only within counts already shown to agree: the
  data layout's per-subject record counts must add up to
  \code{number_of_record_cox} before \code{begin} or \code{upto} is read.
  \describe{
    \item{\code{promtimectd_}}{one Markov chain of the cure model, 49
      arguments (data layout, starting values, proposal covariances and
      scales, hyperparameters, and the chain arrays it fills). It refuses,
      with an R error and before writing any output, counts that are
      negative, \code{n_splines_estimate} or \code{rank_penalty} above
      \code{nsplines_bd}, a data layout that would make it read outside its
      arrays, and proposal covariance matrices that are not positive
      definite. A long run can be interrupted; its working storage is
      released.}
    \item{\code{promtimectd_reference_}}{the same chain with a full
      evaluation of the log-posterior for every proposal; its chains are
      identical to the bit to those of \code{promtimectd_}, which recomputes
      only what each block changes.}
    \item{\code{logpost_}}{the log-posterior at one state, 26 arguments;
      its result is the function's return value, not an argument it
      writes. Since the library lets hosts find its routines by name,
      \code{.Fortran("logpost", ..., PACKAGE = "curesampler")} does reach
      \code{logpost_} by dynamic look-up, but \code{.Fortran} discards
      return values, so the value is lost: such a call can only check the
      layout (a bad one still ends in an R error). From R use
      \code{\link{log_posterior}}, which calls it through a \code{.Call}
      shim that checks every argument's length first. Where the plain
      arithmetic of two of its terms would lose its digits, they are
      computed in log space (see \code{\link{log_posterior}}, Details);
      the chain drivers score states with the same arithmetic.}
    \item{\code{mhstep_}}{one adaptive Metropolis decision.}
    \item{\code{unifseed_}}{one integer argument: restarts the library's own
      uniform stream (used for the acceptance decisions, separate from R's
      generator) from a state derived from the integer. The library never
      calls it itself; without it the stream simply continues within the
      process. \code{cure_mcmc} calls it before each chain with an integer
      drawn from R's generator, so that \code{set.seed()} makes fits
      reproducible.}
    \item{\code{cubicbsplines_}, \code{seq_}, \code{penmat_},
      \code{coefbin_}, \code{cholesky_}, \code{inverse_},
      \code{covariance_}}{the design routines (see
      \code{\link{bspline_basis}}, \code{\link{grid_seq}},
      \code{\link{penalty_matrix}}, \code{\link{binomial_row}},
      \code{\link{cholesky_factor}}, \code{\link{matrix_inverse}},
      \code{\link{sample_covariance}}). \code{inverse_} returns LAPACK's
      \code{info}, or -100 for an order below 1 and -101 when its working
      storage cannot be allocated (nothing is written then).
      \code{penmat_} writes nothing when its side \eqn{n} = \code{nknots}
      + \code{degree} is below 1 or \eqn{n^2} exceeds what a 32-bit integer
      can index.}
    \item{\code{rnorm_}, \code{rgamma_}}{vectors of normal and gamma (shape,
      rate) draws from R's generator, inside one load and save of its
      state.}
    \item{\code{rndstart_}, \code{rndend_}, \code{normrnd_},
      \code{poisrnd_}, \code{betarnd_}, \code{normcdf_}, \code{gammarnd_},
      \code{gammadens_}, \code{gammacdf_}, \code{gammaquant_}}{single draws
      and distribution functions from R's math library (gamma laws by shape
      and scale).}
  }
}
\examples{
.Fortran("seq", 0, 1, 5L, res = double(5), PACKAGE = "curesampler")$res
.Fortran("unifseed", 42L, PACKAGE = "curesampler")
}
\keyword{package}
