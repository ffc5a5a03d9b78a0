\name{posterior_predict.cure_mcmc}
\alias{posterior_predict.cure_mcmc}
\alias{posterior_linpred.cure_mcmc}
\alias{posterior_epred.cure_mcmc}
\title{Posterior draws of linear predictors, expected outcomes and
  replicated outcomes}
\description{
  The methods of the \pkg{rstantools} generics for a cure model fit: the
  draws of the linear predictors, of the population survival or cure
  probability, and outcomes simulated from the model along each subject's
  covariate path.
}
\usage{
\method{posterior_linpred}{cure_mcmc}(object, transform = FALSE,
        newdata = NULL, part = c("cure", "latent"), ndraws = NULL, ...)

\method{posterior_epred}{cure_mcmc}(object, newdata = NULL,
        type = c("survival", "cure"), times = NULL, id = NULL,
        ndraws = NULL, ...)

\method{posterior_predict}{cure_mcmc}(object, newdata = NULL, id = NULL,
        ndraws = NULL, censor = TRUE, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{cure_mcmc}}.}
  \item{transform}{\code{TRUE} for \eqn{\exp} of the linear predictor:
    \eqn{\theta} (cure part) or the latent time's hazard ratio.}
  \item{newdata, id, times}{as for \code{\link{predict.cure_mcmc}}: by
    default the fitting data's subjects. \code{posterior_predict} needs each
    subject's follow-up, so rows in counting-process form (with the fit's
    start and stop times; for a fit of \code{Surv(time, event)}, rows with
    the time variable, each a subject followed to its time), within the
    follow-up of a fit without a cure threshold.}
  \item{part}{\code{"cure"}: \eqn{x\beta = \log\theta}, the cure linear
    predictor; \code{"latent"}: \eqn{w\lambda}, the latent time's.}
  \item{type}{\code{"survival"}: the population survival at the end of
    each subject's follow-up, or at \code{times} when given;
    \code{"cure"}: the cure probability.}
  \item{ndraws}{at most this many draws, spread evenly over the chains;
    by default all of them.}
  \item{censor}{\code{TRUE}: times censored as the data are (see Details);
    \code{FALSE}: the event times themselves within the follow-up of the
    fit, \code{Inf} for a subject with no event by its end (the cured, and
    events beyond it), as \code{\link[bayesplot]{ppc_km_overlay}} takes
    its replicated data.}
  \item{...}{not used: an argument these methods do not take is refused
    by name.}
}
\details{
  \code{posterior_epred} gives one value per subject and draw, as the
  methods of other modelling packages do. By default it is the population
  survival \eqn{S(t_i)} of each subject at the end of its own follow-up
  \eqn{t_i} (its last stop time, or for a fit of \code{Surv(time, event)}
  its time), the probability of the outcome observed for a censored
  subject, against which the subject's follow-up is read; \code{newdata}
  must then have the fit's time variables. With \code{times} it is
  \code{predict(object, newdata, type = type, times = times, summary =
  FALSE)} with all the draws, so its means are the estimates of
  \code{\link{predict.cure_mcmc}} for the same draws; several times give
  an array of draws by subjects by times. \code{type = "cure"} gives the
  cure probability, which needs no follow-up.

  \code{posterior_predict} draws, for each posterior draw and subject, a
  time from the model's population survival \eqn{S(t)} along the
  subject's own rows (the covariates of its last row carried on after its
  stop), the same evaluation as \code{predict(type = "survival")}: with
  \eqn{U} uniform (R's generator, so \code{\link{set.seed}} reproduces
  it), the time at which \eqn{S(t)/S(0)} falls to \eqn{U}, found between
  two points of a grid of times (401 evenly spaced over the follow-up and
  161 spaced geometrically from its 100,000th part, for a survival that
  falls steeply at first, with a point just before a cure threshold,
  where \eqn{S} drops as the latent distribution jumps to 1, so that the
  events of that drop fall at the threshold) and linear between them. The earlier
  theta records of a subject are taken as the data have them, event-free,
  so that \eqn{S(0) < 1} for such a subject is conditioned on. Where
  \eqn{S} stays above \eqn{U} (its plateau, the cure probability, for the
  cured) there is no event.

  With \code{censor = TRUE} a subject censored in the data is censored at
  the end of its follow-up, its last stop time. A subject whose follow-up
  ended with its event has no censoring time observed (censoring it at its
  event time would censor early events early): its censoring time is
  drawn from the reverse Kaplan-Meier curve of the subjects' follow-up
  (censoring taken as the event) beyond its event time, or is the largest
  end of follow-up when that curve has no mass left. Rows of
  \code{newdata} without the event variable are all taken as censored at
  their ends.
}
\value{
  A matrix with a row per draw and a column per row of \code{newdata}
  (\code{posterior_linpred}) or per subject; \code{posterior_epred} with
  several \code{times} gives an array of draws by subjects by times. For
  \code{posterior_predict}, the times, with attribute \code{"event"}: a
  matrix of the same shape, 1 for an event and 0 for a censored time.
}
\seealso{\code{\link{predict.cure_mcmc}}, \code{\link{pp_check.cure_mcmc}}}
\examples{
set.seed(1)
few <- subset(curesim, id <= 200)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = few, id = id,
                 chains = 1, iter = 200, burnin = 100, pilot = 0,
                 nbins = 8, cure_threshold = Inf, verbose = FALSE)
dim(posterior_linpred(fit, part = "latent"))
dim(posterior_epred(fit))   # draws x subjects: S at each one's follow-up
dim(posterior_epred(fit, times = c(1, 5)))
yrep <- posterior_predict(fit, ndraws = 20)
table(attr(yrep, "event"))
}
\keyword{survival}
