\name{summary.cure_mcmc}
\alias{summary.cure_mcmc}
\alias{print.summary.cure_mcmc}
\alias{print.cure_mcmc}
\alias{coef.cure_mcmc}
\alias{vcov.cure_mcmc}
\alias{as.mcmc.list.cure_mcmc}
\alias{confint.cure_mcmc}
\title{Posterior summaries of a cure model fit}
\description{
  Printing, posterior summaries, posterior means, covariance and
  intervals, and conversion to a \pkg{coda} \code{mcmc.list}.
}
\usage{
\method{summary}{cure_mcmc}(object, all = FALSE, level = 0.95, check = TRUE,
        ...)
\method{print}{summary.cure_mcmc}(x, digits = 3, ...)
\method{print}{cure_mcmc}(x, digits = 3, ...)
\method{coef}{cure_mcmc}(object, all = FALSE, ...)
\method{vcov}{cure_mcmc}(object, all = FALSE, ...)
\method{as.mcmc.list}{cure_mcmc}(x, ...)
\method{confint}{cure_mcmc}(object, parm, level = 0.95, ...)
}
\arguments{
  \item{object, x}{a fit from \code{\link{cure_mcmc}} (or its summary).}
  \item{all}{include the spline coefficients, \code{pen_bd} and
    \code{delta_bd}; by default only the cure and latent-time coefficients
    and the two frailty parameters.}
  \item{level}{probability of the credible interval.}
  \item{check}{\code{FALSE} skips the check of the plateau at the cure
    threshold (see Details), the one part of the summary that simulates.}
  \item{parm}{the parameters of \code{confint}: names of parameters of the
    fit (the spline coefficients too) or numbers indexing those
    \code{coef()} reports; by default those.}
  \item{digits}{significant digits shown.}
  \item{...}{nothing: an argument that reaches it is an error, by name
    (\code{summary(fit, levle = 0.9)} is not read as \code{level});
    \code{print} too refuses what \code{print.default} would drop.}
}
\value{
  \code{summary} gives a table of posterior mean, standard deviation,
  quantiles, the Monte Carlo standard error of the mean, rank-normalised
  split R-hat and bulk- and tail-ESS (the \pkg{posterior} package's
  definitions), and bulk-ESS per second of sampling: \code{ess_per_s}
  per second of the chains' wall time and \code{ess_per_cpu_s} per second
  of their CPU time (user and system, measured in the process that ran
  each chain, its threads included; each summed over the chains, and
  \code{NA} for fits made before the CPU time was kept), so that chains
  on threads or on a busy machine are judged by what they cost; with the
  acceptance rate of each block per chain, the chains' wall and CPU
  seconds, and how the chains ran (cores, threads); what the fit says about cure: its cure
  threshold and the assumption it makes, the sample's cure fraction (the
  mean over the subjects of their cure probabilities) with its interval
  beside the Kaplan-Meier estimate at the threshold with its confidence
  interval, and the follow-up diagnostic of the data (the plateau after the
  last event, the subjects followed into it, Maller and Zhou's test; see
  \code{\link{cure_mcmc}}); without a threshold, the latent distribution
  function at the end of follow-up \eqn{F(\tau)} for a typical subject
  (latent-time covariates at their medians; posterior mean, median and
  interval), with a note when it is below 0.95 (the cure fraction is then
  an extrapolation); with a threshold, the check of its plateau (see
  Details); the quantities flagged as sensitive to the prior by
  power-scaling (\code{\link{prior_sensitivity}}: parameters, the cure
  fraction and cure probabilities, as prior-data conflicts or as ones the
  data say little about, with a word on covariates in both parts and on
  the frailty when they are among them, and on Pareto \eqn{k} when it
  makes the figures unreliable); the chains that reached the
  numerical edge of the model, if any; and, for a run until converged that
  stopped short of the rule or that a time limit (\code{max_time})
  stopped, what stopped it, the latter with the words that its draws
  depend on the machine. \code{print} of a fit shows how its chains ran,
  the worst R-hat and the least bulk- and tail-ESS over the sampled
  parameters, with whether they meet the rule of the run until converged
  and whether the draws (convergence or \code{max_sweeps}, which
  \code{set.seed()} fixes) or the clock stopped it (see
  \code{\link{cure_mcmc}}), the chains' wall and CPU seconds, the
  posterior mean, median and 95\%
  interval of each parameter, and the quantities flagged as sensitive to
  the prior.
  \code{coef} and \code{vcov} give the
  posterior mean and covariance over all chains; \code{as.mcmc.list} one
  \code{mcmc} per chain with the sweep numbers of the kept draws.

  \code{confint} gives posterior intervals, not confidence intervals: the
  central (equal-tailed) credible interval of probability \code{level} of
  each parameter, from the quantiles of its kept draws, the same as
  \code{posterior_interval(object, prob = level)} (see
  \code{\link{posterior_interval.cure_mcmc}}), as a matrix with a row per
  parameter and columns named as \code{confint()} names them
  (\code{"2.5 \%"}, \code{"97.5 \%"}). The default method would give Wald
  intervals from \code{coef()} and \code{vcov()}, which a skewed posterior
  (the frailty parameters, the smoothing parameters) does not follow.
}
\details{
  The check of the plateau at the cure threshold \eqn{T} is a posterior
  predictive check. Data sets are replicated by
  \code{\link{posterior_predict.cure_mcmc}}, one per draw and censored as
  the data are (400 draws up to 1,000 subjects, \eqn{4 \times 10^5 / n}
  for \eqn{n} more, at least 100; on a grid of 101 even and 21 geometric
  times, coarser than \code{posterior_predict}'s, which moves the
  Kaplan-Meier estimate little), and the line gives their Kaplan-Meier
  estimates at \eqn{T} (mean and interval) and the share at or below the
  data's own. The next line gives the model's survival just before
  \eqn{T} and at \eqn{T} (the mean over the subjects, on the clock of
  their last theta record given their earlier ones, as the cure fraction
  is): at \eqn{T} the latent distribution jumps to 1, so every subject at
  risk there who is not cured has the event at \eqn{T}. It gives the
  events the model expects at \eqn{T} among the subjects followed to
  \eqn{T} or beyond, beside those observed there. A line
  \dQuote{Conflict} follows when the share is below 0.025 or above 0.975,
  or when fewer events are observed at \eqn{T} than in 97.5\% of the
  model's replicates of that count: the model or its threshold does not
  describe the plateau, and the cure fraction is not the plateau of the
  data. Typically the latent covariates sort the subjects strongly and the
  cure part cannot follow them: the cure fraction then comes out near the
  plateau of the subjects at high risk, and those at low risk, whose latent
  distribution is still far from 1 at \eqn{T}, are taken as not yet having
  had the event. A refit with another threshold
  (\code{update(fit, cure_threshold = ...)}) shows how much the cure
  fraction rests on it, and a cure part with the covariates that sort the
  long-term survivors may meet the plateau.
  \code{pp_check(fit, type = "stat_km_threshold")} draws the same
  replicates. R's generator runs from a seed derived from the fit's seeds,
  and is left as it was: the figures are the same at every call.
}
\seealso{\code{\link{cure_mcmc}}, \code{\link{tidy.cure_mcmc}},
  \code{\link{pp_check.cure_mcmc}}, \code{\link{prior_sensitivity}}}
\examples{
# A short run (under a second here), enough to show the methods; it warns
# that its chains have not converged, as a run this short has not:
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 chains = 2, iter = 1000, burnin = 500, nbins = 1000,
                 verbose = FALSE)
fit
summary(fit)
coef(fit)
confint(fit, level = 0.9)
confint(fit, c("cure:age", "pen_bd"))
summary(fit, all = TRUE)$table[, c("mean", "rhat", "ess_bulk")]
}
\keyword{survival}
