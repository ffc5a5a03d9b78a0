\name{log_lik.cure_mcmc}
\alias{log_lik.cure_mcmc}
\alias{nobs.cure_mcmc}
\alias{fitted.cure_mcmc}
\alias{residuals.cure_mcmc}
\alias{prior_summary.cure_mcmc}
\alias{print.prior_summary.cure_mcmc}
\alias{posterior_interval.cure_mcmc}
\title{Pointwise log-likelihood, residuals and priors}
\description{
  The per-subject log-likelihood of a fit (what model comparison by
  \code{\link[=loo.cure_mcmc]{loo}}, \code{waic}, \code{kfold} and
  \code{loo_compare} works on), martingale and deviance residuals, the
  number of subjects, posterior intervals and the priors of the model.
}
\usage{
\method{log_lik}{cure_mcmc}(object, ...)
\method{nobs}{cure_mcmc}(object, ...)
\method{fitted}{cure_mcmc}(object, ...)
\method{residuals}{cure_mcmc}(object, type = c("martingale", "deviance"), ...)
\method{prior_summary}{cure_mcmc}(object, ...)
\method{posterior_interval}{cure_mcmc}(object, prob = 0.9, type = "central",
  pars = NULL, regex_pars = NULL, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{cure_mcmc}}.}
  \item{type}{for residuals: martingale (the event minus the fitted
    cumulative intensity) or deviance residuals. For posterior intervals
    only equal-tailed (\code{"central"}) ones.}
  \item{prob}{probability of the intervals.}
  \item{pars, regex_pars}{parameters by name and by regular expression,
    the union of both (see \code{\link{as.matrix.cure_mcmc}}); by default
    those \code{coef()} reports.}
  \item{...}{nothing: an argument that reaches it is an error, by name.}
}
\details{
  The likelihood factorises over subjects, not rows: a subject's theta
  records share its frailty. \code{log_lik} therefore has one column per
  subject (named by the subject's id, in the order of the fit's layout) and
  one row per kept draw, the chains stacked in order; it is computed in
  compiled code from the same per-subject terms as the log-posterior, so
  that its row sums plus the prior and penalty terms are the log-posterior
  of each draw. \code{\link[=loo.cure_mcmc]{loo}}, \code{waic} and
  \code{kfold} work on it, and \code{loo_compare()} compares fits of the
  same responses.

  \code{fitted} gives each subject's posterior mean cumulative intensity
  up to the end of its follow-up, \eqn{-\log S(t_i)} with \eqn{S} the
  model's population survival along the subject's covariate path: the
  expected number of events. Martingale residuals are the event indicator
  minus it; deviance residuals \eqn{\mathrm{sign}(m)\sqrt{-2(m + \delta
  \log(\delta - m))}}.

  \code{prior_summary} states the priors: \eqn{N(0, sd_{cov}^2)} for every
  cure and latent-time coefficient, \eqn{N(0, sd_{frailty}^2)} for the two
  frailty parameters, the P-spline penalty of the spline coefficients with
  the gamma laws of \code{pen_bd} and \code{delta_bd}.
}
\value{
  \code{log_lik}: a draws x subjects matrix. \code{nobs}: the number of subjects.
  \code{fitted}, \code{residuals}: one value per subject, named by id.
  \code{posterior_interval}: a matrix with a row per parameter.
}
\seealso{\code{\link{cure_mcmc}}, \code{\link{as.matrix.cure_mcmc}},
  \code{\link{loo.cure_mcmc}}}
\examples{
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 chains = 2, iter = 1000, burnin = 500, nbins = 1000,
                 verbose = FALSE)
dim(log_lik(fit))
nobs(fit)
head(residuals(fit))
prior_summary(fit)
}
\keyword{models}
