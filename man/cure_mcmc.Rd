\name{cure_mcmc}
\alias{cure_mcmc}
\title{Fit the promotion-time cure model with time-dependent covariates}
\description{
  Fits a Bayesian promotion-time cure model with a power-variance frailty to
  right-censored data in counting-process form, by adaptive random-walk
  Metropolis chains run in compiled code.
}
\usage{
cure_mcmc(formula, cure = ~ 1, data, id = NULL,
          chains = 4, iter = 20000, burnin = 5000, thin = 5,
          ndx = 10, order = 2, nbins = 5000, boundary = NULL,
          n_splines_estimate = NULL, sd_cov = 10,
          sd_frailty = 3, nu_bd = 1, adelta_bd = 1,
          bdelta_bd = 1, init = NULL, proposal = NULL,
          pilot = 2000, updatesd = burnin, cores = 1,
          cluster = NULL, verbose = TRUE)
}
\arguments{
  \item{formula}{\code{Surv(start, stop, event) ~ terms}: the covariates
    of the latent-time hazard, which may change from row to row. No
    intercept (the baseline hazard takes its place); factors get treatment
    contrasts. \code{Surv(time, event)} is accepted for data with one row
    per subject.}
  \item{cure}{one-sided formula of the cure covariates, with an intercept
    unless removed with \code{- 1}. They must be constant within a theta
    record.}
  \item{data}{a data frame in counting-process form.}
  \item{id}{subject identifier, a column of \code{data} (unquoted or as a
    string) or a vector; \code{NULL} makes every row its own subject.}
  \item{chains}{number of chains.}
  \item{iter}{sweeps per chain, burn-in included.}
  \item{burnin}{sweeps discarded at the start of each chain.}
  \item{thin}{keep every \code{thin}-th sweep after the burn-in.}
  \item{ndx}{number of intervals of the cubic B-spline of the log baseline
    hazard (\code{ndx + 3} coefficients).}
  \item{order}{order of the difference penalty on the spline coefficients.}
  \item{nbins}{number of bins of equal width from 0 to the end of follow-up
    over which the cumulative hazard is integrated (see Details).}
  \item{boundary}{right end of the spline's interval; defaults to the end of
    follow-up. A larger value leaves splines beyond the data, which
    \code{n_splines_estimate} may then fix.}
  \item{n_splines_estimate}{number of leading spline coefficients sampled;
    default all. See Details.}
  \item{sd_cov}{prior standard deviation of every cure and latent-time
    coefficient.}
  \item{sd_frailty}{prior standard deviation of \code{frailty1} and
    \code{frailty2}.}
  \item{nu_bd, adelta_bd, bdelta_bd}{hyperparameters of the smoothing prior
    (see Details).}
  \item{init}{optional named list of starting values among \code{phi_bd},
    \code{pen_bd}, \code{delta_bd}, \code{frailty1}, \code{frailty2},
    \code{beta} (cure coefficients, in the order of the columns of the cure
    model matrix) and \code{lambda} (latent-time coefficients).}
  \item{proposal}{optional list of proposal covariance matrices
    \code{sigma_phi_bd} (\code{n_splines_estimate} square),
    \code{sigma_beta}, \code{sigma_lambda}, and optionally the starting
    scales \code{sd_phi_bd}, \code{sd_beta}, \code{sd_lambda},
    \code{sd_frailty1}, \code{sd_frailty2}. When given, no pilot run is
    made. Each matrix must be symmetric positive definite.}
  \item{pilot}{sweeps of the pilot run of each chain (0 for none, else at
    least 20).}
  \item{updatesd}{sweep up to which the proposal scales adapt in the main
    run; the pilot adapts throughout.}
  \item{cores}{number of chains run at once by forking (Unix).}
  \item{cluster}{optional cluster from \code{parallel::makeCluster} (for
    example \code{makePSOCKcluster}) whose nodes have the package
    installed; the chains are spread over it.}
  \item{verbose}{print a message per chain with its elapsed time.}
}
\details{
  \strong{Model.} A theta record \eqn{t} has \eqn{\theta_t =
  \exp(x_t\beta)}; the latent time has hazard \eqn{h_0(u)\exp(w(u)\lambda)}
  with \eqn{\log h_0} a cubic spline, and \eqn{F_t} is its distribution
  function. A subject's survival is \eqn{L(\sum_t \theta_t F_t)} where
  \eqn{L(s) = \exp\{r_2/(r_1(1-r_2))(1 - (1 + r_1 s / r_2)^{1-r_2})\}} is the
  Laplace transform of a frailty with mean 1 and variance \eqn{r_1 =
  \exp(}\code{frailty1}\eqn{)}, and \eqn{r_2 =} \code{plogis(frailty2)},
  clamped to [0.001, 0.999].

  \strong{Data.} Rows of a subject must be contiguous and in time order.
  Each subject's first row starts at 0; each later row starts where the
  previous one stopped, except that a row starting at 0 opens a new theta
  record: a new follow-up episode with its clock restarted and its own cure
  covariates, whose contribution \eqn{\theta_t F_t} adds to the subject's
  earlier episodes. Only a subject's last row may carry the event. Delayed
  entry (a first start above 0) is not part of the model and is refused.
  Subjects are laid out in order of \code{id}.

  \strong{Bins.} The cumulative hazard is a sum of one rectangle per bin,
  and the last bin of every row is counted in full, so coarse bins bias the
  fit (100 bins over the follow-up can move estimates by several posterior
  standard deviations). The default of 5000 keeps the shift of the
  posterior mode well below a fifth of a posterior standard deviation on
  the package's simulated data. Bins are closed on the right: a row ending
  exactly on the edge between bins \eqn{b} and \eqn{b + 1} ends in bin
  \eqn{b}.

  \strong{Fixed splines.} A coefficient that is not sampled is set to 10 by
  every proposal, which adds 10 to the log baseline hazard wherever its
  spline is non-zero. Fixing is therefore allowed only for splines whose
  support lies beyond the data (set \code{boundary} beyond the end of
  follow-up); other settings are refused.

  \strong{Smoothing prior.} The penalty precision \code{pen_bd} and its
  hyperparameter \code{delta_bd} are drawn from gamma conditionals with
  rates \eqn{(\nu + \delta + q)/2} and \eqn{\nu\,pen/2 + b_\delta}, where
  \eqn{q} is the penalty's quadratic form. They are the conditionals of one
  joint prior only when \eqn{\nu} = \code{nu_bd} = 1, the default; that
  prior is
  \deqn{p(\phi, pen, \delta) \propto pen^{k/2} e^{-pen\,q/2}\,
    pen^{-1/2} e^{-pen(1+\delta)/2}\, \delta^{a_\delta - 1/2}
    e^{-b_\delta \delta},}
  with \eqn{k = } \code{ndx + 3}: given \eqn{\delta}, \code{pen_bd} is
  gamma with shape 1/2 and rate \eqn{(1 + \delta)/2}, and \eqn{\delta} has
  marginal density proportional to \eqn{\delta^{a_\delta - 1/2}(1 +
  \delta)^{-1/2} e^{-b_\delta\delta}}.

  \strong{Proposals.} Each chain first runs a pilot from the starting values
  with diagonal proposal covariances; the sample covariance of the second
  half of its draws (made positive definite with a small ridge, or replaced
  by the diagonal when unusable) becomes the proposal covariance of the main
  run, which starts where the pilot ended.

  \strong{Reproducibility.} \code{set.seed()} before a fit fixes it: one
  seed per chain is drawn from R's generator and restarts both R's generator
  and the library's uniform stream for that chain, so the draws are the same
  whether the chains run in sequence, forked over \code{cores} or on a
  \code{cluster}. An interrupt (Ctrl-C) stops the fit without returning
  one.
}
\value{
  An object of class \code{"cure_mcmc"}: a list with \code{draws} (one
  matrix of kept draws per chain, columns \code{phi_bd[j]}, \code{pen_bd},
  \code{delta_bd}, \code{cure:<term>}, \code{latent:<term>},
  \code{frailty1}, \code{frailty2}), \code{accept} (acceptance rate of each
  block per chain after adaptation), \code{proposal}, \code{seeds},
  \code{counts}, \code{settings}, \code{elapsed} and design information
  used by the methods.
}
\seealso{
  \code{\link{summary.cure_mcmc}}, \code{\link{predict.cure_mcmc}},
  \code{\link{plot.cure_mcmc}}, \code{\link{curesim}}.
}
\examples{
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 chains = 2, iter = 400, burnin = 200, thin = 1,
                 pilot = 200, nbins = 1000, verbose = FALSE)
fit
coef(fit)
}
\keyword{survival}
\keyword{models}
