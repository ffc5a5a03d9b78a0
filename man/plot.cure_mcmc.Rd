\name{plot.cure_mcmc}
\alias{plot.cure_mcmc}
\title{Plots of a cure model fit}
\description{
  Trace and density plots of the regression and frailty parameters, the
  posterior log baseline hazard with a credible band, the cure probability
  against one cure covariate, and population survival curves with bands.
}
\usage{
\method{plot}{cure_mcmc}(x, which = c("trace", "density", "hazard", "cure",
     "survival"), covariate = NULL, data = NULL, level = 0.95, ask = FALSE,
     newdata = NULL, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{cure_mcmc}}.}
  \item{which}{the plots wanted, each on a page of its own.
    \code{"trace"} and \code{"density"} draw every reported parameter
    (the coefficients and, when the model has one, the two frailty
    parameters) on one page, in a
    grid sized to their number, one colour per chain (the density plot
    shows all chains' draws together in black and each chain's own in its
    colour); the device's layout is restored afterwards.
    \code{"hazard"}: the log baseline hazard, up to the cure threshold
    when the fit has one (beyond it the latent event has happened or never
    will). \code{"survival"}: see \code{newdata}; with a cure threshold
    the curves reach their plateau, the cure probability, at the
    threshold, which is marked.}
  \item{covariate}{cure covariate for the cure plot (default the first);
    the others are held at their median or first level.}
  \item{data}{the data of the fit, for the cure plot's covariate range;
    by default the copy the fit holds.}
  \item{level}{probability of the credible bands.}
  \item{ask}{ask before each new page.}
  \item{newdata}{for the survival plot: a data frame of covariate rows (in
    counting-process form if it has the fit's start and stop times; see
    \code{\link{predict.cure_mcmc}}), each subject drawn as its posterior
    population survival with a band. Without it, the posterior of the
    average population survival of the fitting data's subjects (averaged
    draw by draw, a subject's survival on its last theta record's clock,
    earlier records included: \code{predict(x, type = "survival", average =
    TRUE)}), with the Kaplan-Meier curve of the fitting data's rows
    overlaid.}
  \item{...}{unused.}
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{cure_mcmc}}, \code{\link{predict.cure_mcmc}}}
\examples{
# A short run (under a second here), enough to show the methods; it warns
# that its chains have not converged, as a run this short has not:
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 chains = 2, iter = 1000, burnin = 500, nbins = 1000,
                 verbose = FALSE)
plot(fit, which = "trace")
plot(fit, which = "hazard")
plot(fit, which = "cure", covariate = "age")
plot(fit, which = "survival")
plot(fit, which = "survival",
     newdata = data.frame(age = 0, stage = c("I", "II"), treat = 0))
}
\keyword{hplot}
