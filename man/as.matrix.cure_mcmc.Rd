\name{as.matrix.cure_mcmc}
\alias{as.matrix.cure_mcmc}
\alias{as.array.cure_mcmc}
\alias{as.data.frame.cure_mcmc}
\alias{as_draws.cure_mcmc}
\alias{as_draws_array.cure_mcmc}
\alias{as_draws_df.cure_mcmc}
\alias{as_draws_matrix.cure_mcmc}
\alias{as_draws_list.cure_mcmc}
\title{The kept draws of a fit as matrices, arrays and draws objects}
\description{
  The posterior draws of every parameter (spline coefficients, smoothing
  parameters, cure and latent-time coefficients, frailty parameters).
}
\usage{
\method{as.matrix}{cure_mcmc}(x, pars = NULL, ...)
\method{as.array}{cure_mcmc}(x, pars = NULL, ...)
\method{as.data.frame}{cure_mcmc}(x, row.names = NULL, optional = FALSE,
  pars = NULL, ...)
\method{as_draws}{cure_mcmc}(x, ...)
\method{as_draws_array}{cure_mcmc}(x, ...)
\method{as_draws_df}{cure_mcmc}(x, ...)
\method{as_draws_matrix}{cure_mcmc}(x, ...)
\method{as_draws_list}{cure_mcmc}(x, ...)
}
\arguments{
  \item{x}{a fit from \code{\link{cure_mcmc}}.}
  \item{pars}{names of the parameters to keep; all by default.}
  \item{row.names, optional}{as for \code{as.data.frame}.}
  \item{...}{passed on to \code{as.array} (for example \code{pars}).}
}
\value{
  \code{as.matrix}: kept draws x parameters, the chains stacked in order.
  \code{as.array}: iterations x chains x parameters. \code{as.data.frame}:
  the matrix as a data frame. The \code{as_draws} family: the
  \pkg{posterior} package's formats, so that its summaries and diagnostics
  (and packages built on it) take the fit directly.
}
\seealso{\code{\link{summary.cure_mcmc}}}
\examples{
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 chains = 2, iter = 1000, burnin = 500, nbins = 1000,
                 verbose = FALSE)
dim(as.array(fit))
posterior::summarise_draws(posterior::as_draws(fit, pars = "frailty1"))
}
\keyword{models}
