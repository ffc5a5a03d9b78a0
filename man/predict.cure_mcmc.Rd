\name{predict.cure_mcmc}
\alias{predict.cure_mcmc}
\title{Cure probabilities, survival curves and linear predictors}
\description{
  Posterior means and equal-tailed credible intervals of predictions from a
  cure model fit, or the posterior draws of the predictions.
}
\usage{
\method{predict}{cure_mcmc}(object, newdata,
        type = c("cure", "survival", "linear"), times = NULL, id = NULL,
        part = c("cure", "latent"), level = 0.95, ndraws = 500, ...,
        probs = NULL, summary = TRUE, average = FALSE)
}
\arguments{
  \item{object}{a fit from \code{\link{cure_mcmc}}.}
  \item{newdata}{data frame of covariates; by default the data the fit
    holds (its rows after \code{subset} and \code{na.action}), predicted
    by the fitting data's subjects. With the variables of the fit's start
    and stop times it is read in counting-process form, the response's
    expressions evaluated on it (so \code{Surv(start / 10, stop / 10,
    event)} reads \code{start} and \code{stop} as the fit did), a start of
    0 opening a theta record, so that a subject's survival follows its
    time-varying covariates; its rows are then checked as the fitting data
    are, with the same messages (contiguous subjects, time order, starts
    equal to the previous stop, cure covariates constant within a theta
    record), and, for a fit without a cure threshold, an earlier theta
    record must end within the follow-up of the fit, where the baseline
    hazard is known. Without those variables
    each row is a subject with constant covariates. The covariates are
    transformed as the fitting data were (terms such as \code{scale()} or
    \code{splines::ns()} keep the fitting data's centres and knots), and
    must be of the fitting data's types: a missing column, a factor given
    as numbers, a number given as text or a level the fit does not know is
    refused, naming the column, the type or levels the fit expects and
    what was given. Text and factors stand for each other.}
  \item{type}{\code{"cure"}: the cure probability, the limit of the
    population survival as time grows, with (for a fit without a cure
    threshold) the population survival and the latent distribution
    function at the end of follow-up (see Details); \code{"survival"}: population
    survival at \code{times}; \code{"linear"}: the linear predictor of the
    part chosen by \code{part}.}
  \item{times}{one or more times within the follow-up of the fit
    (default 51 points from 0 to its end, or to the cure threshold if that
    is later). With a cure threshold any time of at least 0 is taken: from
    the threshold on the survival is the cure probability.}
  \item{id}{optional subject identifier in \code{newdata} (unquoted, as a
    string naming a column, or a vector); rows of one id are one subject,
    which needs the start and stop times. Without it each theta record is a
    subject (for the fit's own data, the fit's ids are used).}
  \item{part}{for \code{type = "linear"}: \code{x beta} (cure) or
    \code{w lambda} (latent).}
  \item{level}{probability of the credible intervals.}
  \item{ndraws}{at most this many posterior draws are used, spread over
    all chains. The survival and cure predictions run in compiled code draw
    by draw: 10,000 subjects at 3 times with 500 draws take about a second
    (\file{bench/predict.R} in the sources).}
  \item{...}{not used: an argument that \code{predict} does not take is
    refused by name (\code{prob}, for instance, is not \code{level}).}
  \item{probs}{optional probabilities: quantiles of the predictions to
    report besides the interval, in columns named \code{q} and the
    percentage (\code{q2.5}, \code{q50}). Like \code{summary} and
    \code{average} it must be named in full.}
  \item{summary}{\code{FALSE} for the posterior draws instead of their
    summary (see Value).}
  \item{average}{for \code{type = "survival"}: the population survival
    averaged over the subjects of \code{newdata}, draw by draw, instead of
    one curve per subject (what \code{plot(fit, which = "survival")}
    draws).}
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

  Without a frailty (\code{frailty = FALSE} in the fit) \eqn{L(s) =
  \exp(-s)}.

  The cure probability assumes that \eqn{F} reaches 1. With a cure
  threshold \eqn{T} (the default of \code{\link{cure_mcmc}}) it does, at
  \eqn{T}: \eqn{\tau} is then \eqn{T}, \eqn{F(\tau) = 1} and the
  population survival at \eqn{\tau} is the cure probability, so that
  \code{type = "cure"} gives \eqn{\tau} beside it and no more. Without one
  the baseline hazard is known only up to the end of follow-up
  \eqn{\tau}: when \eqn{F(\tau)} is well below 1 the cure probability
  extrapolates beyond the data. \code{type = "cure"} therefore also gives
  \eqn{\tau}, the population survival at \eqn{\tau}, \eqn{L(\theta
  F(\tau))}, and \eqn{F(\tau)} of the subject's last theta record, each
  with its interval, and warns when the posterior mean of \eqn{F(\tau)}
  is below 0.95. Without the latent-time covariates in \code{newdata} these columns
  are \code{NA} and the warning is judged for a typical subject (as in
  \code{\link[=summary.cure_mcmc]{summary}}).
}
\value{
  A data frame with columns \code{estimate}, \code{lower} and \code{upper},
  plus \code{id} (cure, survival: the subject's id as given, or the number
  of its theta record or row) and \code{time} (survival): one row per
  subject in order of first appearance, per subject and time, or per row
  of \code{newdata} (linear).
  For \code{type = "cure"} also \code{tau} (the cure threshold, or the end
  of follow-up), and, for a fit without a cure threshold, \code{surv_tau},
  \code{surv_tau_lower}, \code{surv_tau_upper}, \code{cdf_tau},
  \code{cdf_tau_lower} and \code{cdf_tau_upper}. With \code{average =
  TRUE}: a row per time, with columns \code{time}, \code{estimate},
  \code{lower} and \code{upper}. Quantiles asked for by \code{probs}
  follow \code{upper}.

  With \code{summary = FALSE}, the draws (at most \code{ndraws}, spread
  over the chains): a matrix with a row per draw and a column per row of
  \code{newdata} (linear) or per subject (cure; survival at one time), an
  array of draws by subjects by times (survival at several times), or a
  matrix of draws by times (\code{average = TRUE}); the columns are named
  by the subjects' ids and the times. Their means are the estimates of the
  summary.
}
\seealso{\code{\link{cure_mcmc}}, \code{\link{posterior_predict.cure_mcmc}}
  for the draws through the generics of rstantools and simulated outcomes,
  \code{\link{pp_check.cure_mcmc}}.}
\examples{
# A short run (under a second here), enough to show the methods; it warns
# that its chains have not converged, as a run this short has not:
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 chains = 2, iter = 1000, burnin = 500, nbins = 1000,
                 verbose = FALSE)
nd <- data.frame(age = 0, stage = c("I", "II"), treat = 0)
predict(fit, nd, type = "cure")
predict(fit, nd, type = "survival", times = c(2, 5, 10))
predict(fit, nd, type = "linear", part = "cure")
# a subject whose treatment starts at time 3, in counting-process form
path <- data.frame(id = 1, start = c(0, 3), stop = c(3, 10), age = 0,
                   stage = "I", treat = c(0, 1))
predict(fit, path, type = "survival", id = id, times = c(2, 5, 10))
}
\keyword{survival}
