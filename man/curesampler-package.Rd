\name{curesampler-package}
\alias{curesampler-package}
\alias{curesampler}
\alias{promtimectd}
\alias{unifseed}
\docType{package}
\title{Bayesian Promotion-Time Cure Model with Time-Dependent Covariates}
\description{
  Fits a Bayesian promotion-time cure model to right-censored survival data
  in counting-process form by adaptive random-walk Metropolis sampling. Start
  with \code{\link{cure_mcmc}}; the bundled data set \code{\link{curesim}}
  serves as an example.
}
\section{The compiled routines}{
  The library in the package's shared object exports its routines under
  their names followed by one underscore, every argument by address (32-bit
  integers, doubles, column-major arrays), so that a host finds them by name
  and R calls them with \code{.Fortran("name", ..., PACKAGE = "curesampler")}:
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
    \item{\code{logpost_}}{the log-posterior at one state (its result is the
      function value; from R use \code{\link{log_posterior}}).}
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
      storage cannot be allocated (nothing is written then).}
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
