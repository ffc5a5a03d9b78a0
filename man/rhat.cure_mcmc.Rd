\name{rhat.cure_mcmc}
\alias{rhat.cure_mcmc}
\alias{neff_ratio.cure_mcmc}
\title{R-hat and effective sample size ratios of a fit}
\description{
  The convergence figures of every sampled parameter as named vectors,
  the form that \pkg{bayesplot}'s \code{mcmc_rhat()} and
  \code{mcmc_neff()} take.
}
\usage{
\method{rhat}{cure_mcmc}(object, ..., pars = NULL, regex_pars = NULL)
\method{neff_ratio}{cure_mcmc}(object, ..., pars = NULL, regex_pars = NULL)
}
\arguments{
  \item{object}{a fit from \code{\link{cure_mcmc}}.}
  \item{...}{nothing: an argument that reaches it is an error, by name.}
  \item{pars, regex_pars}{parameters by name and by regular expression,
    the union of both (see \code{\link{as.matrix.cure_mcmc}}); by default
    every sampled parameter (the spline coefficients, \code{pen_bd},
    \code{delta_bd}, the coefficients and, where the model has them, the
    frailty parameters).}
}
\details{
  \code{rhat} is the rank-normalised split R-hat of
  \code{posterior::rhat}, computed from the kept draws of all chains.
  \code{neff_ratio} is the bulk effective sample size
  (\code{posterior::ess_bulk}) divided by the total number of kept draws,
  as \pkg{rstanarm}'s \eqn{n_{eff}/N}. A parameter whose kept draws do not
  move has \code{NA} for both. The fit itself is judged by R-hat at most
  1.01 and bulk- and tail-ESS at least 400 (see \code{\link{cure_mcmc}}).

  The generics are \pkg{bayesplot}'s, re-exported. \pkg{posterior} has a
  function \code{rhat()} of its own, for draws rather than fits: attached
  after this package, it hides this one, which
  \code{curesampler::rhat(fit)} still reaches.
}
\value{
  A named numeric vector, one value per parameter.
}
\seealso{\code{\link{summary.cure_mcmc}}, \code{\link[bayesplot]{mcmc_rhat}}}
\examples{
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 chains = 2, iter = 1000, burnin = 500, nbins = 1000,
                 verbose = FALSE)
round(rhat(fit, regex_pars = "^cure:"), 3)
bayesplot::mcmc_rhat(rhat(fit))
bayesplot::mcmc_neff(neff_ratio(fit))
}
\keyword{models}
