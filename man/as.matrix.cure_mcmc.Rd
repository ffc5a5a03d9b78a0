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
\method{as.matrix}{cure_mcmc}(x, ..., pars = NULL, regex_pars = NULL)
\method{as.array}{cure_mcmc}(x, ..., pars = NULL, regex_pars = NULL)
\method{as.data.frame}{cure_mcmc}(x, row.names = NULL, optional = FALSE,
  ..., pars = NULL, regex_pars = NULL, stringsAsFactors = FALSE)
\method{as_draws}{cure_mcmc}(x, ..., pars = NULL, regex_pars = NULL)
\method{as_draws_array}{cure_mcmc}(x, ..., pars = NULL, regex_pars = NULL)
\method{as_draws_df}{cure_mcmc}(x, ..., pars = NULL, regex_pars = NULL)
\method{as_draws_matrix}{cure_mcmc}(x, ..., pars = NULL, regex_pars = NULL)
\method{as_draws_list}{cure_mcmc}(x, ..., pars = NULL, regex_pars = NULL)
}
\arguments{
  \item{x}{a fit from \code{\link{cure_mcmc}}.}
  \item{...}{nothing: an argument that reaches it is an error, by name.}
  \item{pars}{names of parameters to keep, such as \code{"pen_bd"} or
    \code{"cure:age"} (the columns of \code{as.matrix(x)}).}
  \item{regex_pars}{regular expressions: the parameters that match any of
    them are kept as well, such as \code{"^phi_bd"} for the spline
    coefficients.}
  \item{row.names, optional}{as for \code{as.data.frame}.}
  \item{stringsAsFactors}{taken, and of no effect on the numeric draws, so
    that \code{data.frame(fit)} works.}
}
\details{
  As in \pkg{rstanarm}, the parameters kept are the union of those named in
  \code{pars} (in their order) and those matching any expression of
  \code{regex_pars} (in the fit's order); all of them when neither is
  given. A name that is not a parameter of the fit, or an expression that
  matches none, is an error that names it. \code{pars} and
  \code{regex_pars} come after \code{...}, so they must be named in full.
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
colnames(as.matrix(fit, pars = "pen_bd", regex_pars = "^cure:"))
}
\keyword{models}
