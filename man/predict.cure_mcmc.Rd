\name{predict.cure_mcmc}
\alias{predict.cure_mcmc}
\title{Cure probabilities, survival curves and linear predictors}
\description{
  Posterior means and equal-tailed credible intervals of predictions from a
  cure model fit.
}
\usage{
\method{predict}{cure_mcmc}(object, newdata,
        type = c("cure", "survival", "linear"), times = NULL, id = NULL,
        part = c("cure", "latent"), level = 0.95, ndraws = 500, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{cure_mcmc}}.}
  \item{newdata}{data frame of covariates. With the fit's start and stop
    columns it is read in counting-process form (a start of 0 opens a theta
    record), so that a subject's survival follows its time-varying
    covariates; without them each row is a subject with constant
    covariates.}
  \item{type}{\code{"cure"}: the cure probability, the limit of the
    population survival as time grows; \code{"survival"}: population
    survival at \code{times}; \code{"linear"}: the linear predictor of the
    part chosen by \code{part}.}
  \item{times}{times within the follow-up of the fit (default 51 points
    from 0 to its end).}
  \item{id}{optional subject identifier in \code{newdata}; rows of one id
    are one subject. Without it each theta record is a subject.}
  \item{part}{for \code{type = "linear"}: \code{x beta} (cure) or
    \code{w lambda} (latent).}
  \item{level}{probability of the credible intervals.}
  \item{ndraws}{at most this many posterior draws are used, spread over
    all chains.}
  \item{...}{unused.}
}
\details{
  Because of the frailty the cure probability is not \eqn{\exp(-\theta)}:
  it is the frailty's Laplace transform evaluated at \eqn{\theta =
  \exp(x\beta)} (summed over a subject's theta records),
  \eqn{L(s) = \exp\{r_2/(r_1(1-r_2))(1 - (1 + r_1 s/r_2)^{1-r_2})\}}
  with \eqn{r_1 = \exp(}\code{frailty1}\eqn{)} and \eqn{r_2 =}
  \code{plogis(frailty2)} clamped to [0.001, 0.999]. The population
  survival is \eqn{S(t) = L(\theta F(t))} with \eqn{F} the latent
  distribution function from the baseline hazard and the covariate path
  (the last row's covariates carried on after its stop); earlier theta
  records of the subject add their \eqn{\theta F} at their end.
}
\value{
  A data frame with columns \code{estimate}, \code{lower} and \code{upper},
  plus \code{id} (cure, survival) and \code{time} (survival): one row per
  subject, per subject and time, or per row of \code{newdata} (linear).
}
\seealso{\code{\link{cure_mcmc}}}
\keyword{survival}
