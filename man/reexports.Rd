\name{reexports}
\alias{reexports}
\alias{Surv}
\alias{log_lik}
\alias{prior_summary}
\alias{posterior_interval}
\alias{posterior_linpred}
\alias{posterior_epred}
\alias{posterior_predict}
\alias{pp_check}
\alias{rhat}
\alias{neff_ratio}
\alias{loo}
\alias{waic}
\alias{loo_compare}
\alias{tidy}
\alias{glance}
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
      \code{\link[rstantools]{posterior_interval}},
      \code{\link[rstantools]{posterior_linpred}},
      \code{\link[rstantools]{posterior_epred}},
      \code{\link[rstantools]{posterior_predict}}: the generics that the
      Bayesian modelling packages share (see \code{\link{log_lik.cure_mcmc}}
      and \code{\link{posterior_predict.cure_mcmc}}).}
    \item{bayesplot}{\code{\link[bayesplot]{pp_check}}: posterior
      predictive checks (see \code{\link{pp_check.cure_mcmc}});
      \code{\link[bayesplot]{rhat}}, \code{\link[bayesplot]{neff_ratio}}:
      convergence figures for \code{mcmc_rhat()} and \code{mcmc_neff()}
      (see \code{\link{rhat.cure_mcmc}}).}
    \item{loo}{\code{\link[loo]{loo}}, \code{\link[loo]{waic}},
      \code{\link[loo]{kfold}}, \code{\link[loo]{loo_compare}}: model
      comparison (see \code{\link{loo.cure_mcmc}}).}
    \item{generics}{\code{\link[generics]{tidy}},
      \code{\link[generics]{glance}}: the tidiers of the broom family (see
      \code{\link{tidy.cure_mcmc}}).}
  }
}
\keyword{internal}
