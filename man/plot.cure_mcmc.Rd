\name{plot.cure_mcmc}
\alias{plot.cure_mcmc}
\title{Plots of a cure model fit}
\description{
  Trace and density plots of the regression and frailty parameters, the
  posterior log baseline hazard with a credible band, and the cure
  probability against one cure covariate.
}
\usage{
\method{plot}{cure_mcmc}(x, which = c("trace", "density", "hazard", "cure"),
     covariate = NULL, data = NULL, level = 0.95, ask = FALSE, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{cure_mcmc}}.}
  \item{which}{the plots wanted.}
  \item{covariate}{cure covariate for the cure plot (default the first);
    the others are held at their median or first level.}
  \item{data}{the data of the fit, for the covariate's range (by default
    taken from the call).}
  \item{level}{probability of the credible bands.}
  \item{ask}{ask before each new page.}
  \item{...}{passed to \code{coda::traceplot} and \code{coda::densplot}.}
}
\value{\code{x}, invisibly.}
\seealso{\code{\link{cure_mcmc}}}
\keyword{hplot}
