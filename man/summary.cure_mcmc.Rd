\name{summary.cure_mcmc}
\alias{summary.cure_mcmc}
\alias{print.summary.cure_mcmc}
\alias{print.cure_mcmc}
\alias{coef.cure_mcmc}
\alias{vcov.cure_mcmc}
\alias{as.mcmc.list.cure_mcmc}
\title{Posterior summaries of a cure model fit}
\description{
  Printing, posterior summaries, posterior means and covariance, and
  conversion to a \pkg{coda} \code{mcmc.list}.
}
\usage{
\method{summary}{cure_mcmc}(object, all = FALSE, level = 0.95, ...)
\method{print}{summary.cure_mcmc}(x, digits = 3, ...)
\method{print}{cure_mcmc}(x, digits = 3, ...)
\method{coef}{cure_mcmc}(object, all = FALSE, ...)
\method{vcov}{cure_mcmc}(object, all = FALSE, ...)
\method{as.mcmc.list}{cure_mcmc}(x, ...)
}
\arguments{
  \item{object, x}{a fit from \code{\link{cure_mcmc}} (or its summary).}
  \item{all}{include the spline coefficients, \code{pen_bd} and
    \code{delta_bd}; by default only the cure and latent-time coefficients
    and the two frailty parameters.}
  \item{level}{probability of the credible interval.}
  \item{digits}{significant digits shown.}
  \item{...}{unused.}
}
\value{
  \code{summary} gives a table of posterior mean, standard deviation,
  quantiles, effective sample size (\code{coda::effectiveSize}), effective
  samples per second of sampling and the potential scale reduction factor
  (\code{coda::gelman.diag}, \code{NA} with one chain), with the acceptance
  rate of each block per chain; what the fit says about cure: its cure
  threshold and the assumption it makes, the sample's cure fraction (the
  mean over the subjects of their cure probabilities) with its interval
  beside the Kaplan-Meier estimate at the threshold with its confidence
  interval, and the follow-up diagnostic of the data (the plateau after the
  last event, the subjects followed into it, Maller and Zhou's test; see
  \code{\link{cure_mcmc}}); without a threshold, the latent distribution
  function at the end of follow-up \eqn{F(\tau)} for a typical subject
  (latent-time covariates at their medians; posterior mean, median and
  interval), with a note when it is below 0.95 (the cure fraction is then
  an extrapolation); the parameters whose posterior sd exceeds half their
  prior sd; and the chains that reached the numerical edge of the model, if
  any. \code{print} of a fit shows the posterior mean, median and 95\%
  interval of each parameter.
  \code{coef} and \code{vcov} give the
  posterior mean and covariance over all chains; \code{as.mcmc.list} one
  \code{mcmc} per chain with the sweep numbers of the kept draws.
}
\seealso{\code{\link{cure_mcmc}}}
\keyword{survival}
