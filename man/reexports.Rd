\name{reexports}
\alias{reexports}
\alias{Surv}
\alias{log_lik}
\alias{prior_summary}
\alias{posterior_interval}
\alias{loo}
\alias{waic}
\alias{loo_compare}
\alias{kfold}
\title{Objects imported from other packages}
\description{
  These objects are imported from other packages and re-exported, so that a
  model can be written, compared and summarised after
  \code{library(curesampler)} alone.
  \describe{
    \item{survival}{\code{\link[survival]{Surv}}: the response
      \code{Surv(start, stop, event)} of \code{\link{cure_mcmc}}.}
    \item{rstantools}{\code{\link[rstantools]{log_lik}},
      \code{\link[rstantools]{prior_summary}},
      \code{\link[rstantools]{posterior_interval}}: the generics that the
      Bayesian modelling packages share (see \code{\link{log_lik.cure_mcmc}}).}
    \item{loo}{\code{\link[loo]{loo}}, \code{\link[loo]{waic}},
      \code{\link[loo]{kfold}}, \code{\link[loo]{loo_compare}}: model
      comparison (see \code{\link{loo.cure_mcmc}}).}
  }
}
\keyword{internal}
