\name{tidy.cure_mcmc}
\alias{tidy.cure_mcmc}
\alias{glance.cure_mcmc}
\title{A fit as data frames: a row per parameter, or one row}
\description{
  The tidiers of the \pkg{generics} package (those of the broom family):
  \code{tidy} gives the posterior summary of \code{\link{summary.cure_mcmc}}
  with a row per parameter, \code{glance} the fit in one row.
}
\usage{
\method{tidy}{cure_mcmc}(x, effects = c("cure", "latent", "frailty"),
     conf.int = FALSE, conf.level = 0.95,
     estimate.method = c("mean", "median"), ...)
\method{glance}{cure_mcmc}(x, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{cure_mcmc}}.}
  \item{effects}{the parts of the model whose parameters are wanted, one
    or more of \code{"cure"} (the cure coefficients, \code{cure:<term>}),
    \code{"latent"} (the latent-time coefficients, \code{latent:<term>}),
    \code{"frailty"} (\code{frailty1}, \code{frailty2}) and
    \code{"spline"} (the spline coefficients \code{phi_bd[j]} and the
    smoothing parameters \code{pen_bd}, \code{delta_bd}). The default gives
    the parameters \code{coef()} reports. Rows come in the order of the
    fit's columns.}
  \item{conf.int}{add the columns \code{conf.low} and \code{conf.high}: the
    central posterior interval of probability \code{conf.level}, as
    \code{confint()} and \code{posterior_interval()} give it.}
  \item{conf.level}{probability of that interval.}
  \item{estimate.method}{the posterior mean (as \code{coef()}) or median.}
  \item{...}{none; any argument given here is refused.}
}
\value{
  Data frames (not tibbles). \code{tidy}: a row per parameter with
  \code{term}, \code{estimate}, \code{std.error} (the posterior standard
  deviation), \code{conf.low} and \code{conf.high} when asked for, and the
  \pkg{posterior} package's \code{rhat}, \code{ess_bulk} and
  \code{ess_tail} (\code{NA} for a parameter held fixed or with too few
  draws), the figures \code{summary()} shows. A part without parameters
  (\code{"frailty"} of a fit with \code{frailty = FALSE}) gives no rows.

  \code{glance}: one row with \code{nobs} (the number of subjects, the
  likelihood's units, as \code{nobs()}), \code{subjects}, \code{rows},
  \code{events}, \code{chains}, \code{draws} (kept, all chains),
  \code{sampler}, the worst R-hat and the least bulk- and tail-ESS over
  every sampled parameter, the spline coefficients included
  (\code{max_rhat}, \code{min_ess_bulk}, \code{min_ess_tail}; a figure that
  cannot be computed counts as the worst, and all are \code{NA} with fewer
  than 4 draws a chain), \code{converged} (whether they meet the rule of
  the run until converged: R-hat at most 1.01, both ESS at least 400) and
  \code{elapsed} (seconds). \code{glance} computes nothing costly: for
  \code{elpd_loo} call \code{loo(x)}.
}
\seealso{\code{\link{summary.cure_mcmc}}, \code{\link{loo.cure_mcmc}}}
\examples{
# A short run (under a second here); it warns that its chains have not
# converged, as a run this short has not.
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 chains = 2, iter = 1000, burnin = 500, nbins = 1000,
                 verbose = FALSE)
tidy(fit, conf.int = TRUE)
tidy(fit, effects = "spline")
glance(fit)
}
\keyword{models}
