\name{log_posterior}
\alias{log_posterior}
\title{Log-posterior of the promotion-time cure model at one state}
\description{
  Evaluates the unnormalised log-posterior density that the sampler
  explores, for one model and one set of parameter values: the model of a
  fit, or of a data layout with its cure threshold and frailty choice, with
  the compiled evaluation the sampler and \code{\link{log_lik.cure_mcmc}}
  use.
}
\usage{
log_posterior(data, state)
}
\arguments{
  \item{data}{a fit of \code{\link{cure_mcmc}}, whose model (cure
    threshold, frailty or none, priors) is evaluated; or a list describing
    the data layout, with elements
    \code{number_of_subject}, \code{number_of_record_theta},
    \code{number_of_record_cox}, \code{number_of_measurement_psubject}
    (Cox records of each subject), \code{event} and \code{begin} (one value
    per Cox record), \code{nsplines_bd}, \code{rank_penalty},
    \code{sb_bd} (Cox records x splines), \code{sbm_bd} (bins x splines),
    \code{nbins}, \code{width}, \code{upto} (last bin of each Cox record),
    \code{penalty_bd} (\code{rank_penalty} x \code{rank_penalty}),
    \code{x} (theta records x cure covariates, or \code{NULL}),
    \code{w} (Cox records x latent-time covariates, or \code{NULL}), and the
    prior standard deviations \code{sd_cov} (of every entry of \code{beta}
    and \code{lambda}) and \code{sd_frailty} (of \code{frailty1} and
    \code{frailty2}). The priors are taken from \code{data} because they
    stay fixed along a chain. Two optional elements set the model:
    \code{cured_bin}, the bin from which a theta record is beyond the cure
    threshold (a whole number from 1 to \code{nbins}; 0 or absent: no
    threshold), and \code{frailty} (\code{TRUE}, the default, or
    \code{FALSE} for the model without a frailty).}
  \item{state}{a list with elements \code{phi_bd} (length
    \code{nsplines_bd}), \code{pen_bd}, \code{frailty1}, \code{frailty2}
    (one value each), \code{beta} (length \code{ncol(x)}) and
    \code{lambda} (length \code{ncol(w)}); an empty vector may be given as
    \code{NULL}. Without a frailty, \code{frailty1} and \code{frailty2}
    may be left out (if given, they must be 0). With a fit as \code{data},
    also a named draw of the fit, such as a row of \code{as.matrix(fit)}.}
}
\details{
  With a cure threshold, a theta record whose last Cox record reaches bin
  \code{cured_bin} ends beyond it: its latent distribution function is 1
  there exactly (its cumulative hazard infinite), and a subject's event
  may not lie there (an error). A layout that \code{cure_mcmc} builds with
  a threshold has the bins of \eqn{[0, T]} and one more, the cured bin.
  Without a frailty the Laplace transform is \eqn{L(s) = e^{-s}}, the limit
  of a vanishing frailty variance, and the two frailty parameters have no
  prior terms. Without a threshold and with the frailty, the value is that
  of the exported routine \code{logpost_}, to the bit: its arguments have
  no place for either option.

  Cox records are stored subject by subject. A Cox record whose
  \code{begin} is 0 starts a new theta record (a row of \code{x}); any
  other value, \code{NaN} included, continues the theta record of the
  previous Cox record. The value of \code{event} at a subject's last Cox
  record weights its censored and event contributions.

  Before evaluating, the layout is checked: \code{nbins} at least 1, every
  \code{upto} in 1 to \code{nbins}, every subject with at least one Cox
  record and the counts adding up to \code{number_of_record_cox}, the first
  Cox record of every subject after the first starting a theta record,
  \code{begin} defining exactly \code{number_of_record_theta} theta
  records, and \code{rank_penalty} at most \code{nsplines_bd}. A violation,
  or an array of the wrong length or shape, is an error naming it.

  Infinite and \code{NaN} values are not errors; they propagate into the
  result.

  Two terms are computed so that they keep their digits where the plain
  arithmetic would lose them. The probability \eqn{1 - e^{-H}} that a
  theta record's latent time falls before its end is taken as
  \code{-expm1(-H)} when \eqn{|H| < 0.01} (above, the plain difference is
  good to about \eqn{2.2\times 10^{-16}/H}, at most \eqn{2.2\times
  10^{-14}} relative); otherwise, for small \eqn{H} it would become 0 and a
  large \eqn{\theta} would drop out of the likelihood. The latent density
  of a subject's last theta record, \eqn{e^{-H} h}, is floored at
  \eqn{10^{-7}} (in single precision); where the product falls below that
  floor its log is taken directly as \eqn{\log h - H}, bounded below only
  by the log of the smallest positive double (about \eqn{-744.44}), which
  keeps a censored subject's zero-weighted event term finite. A floored
  density would reward every event with its full \eqn{\log\theta}
  however small its hazard, and the log-posterior would grow without bound
  along a higher cure intercept and a lower baseline hazard.
}
\value{
  A single number: the log-likelihood plus the log prior terms, without
  normalising constants.
}
\examples{
data <- list(number_of_subject = 1, number_of_record_theta = 2,
             number_of_record_cox = 3, number_of_measurement_psubject = 3,
             event = c(0, 0, 1), begin = c(0, 1, 0), nsplines_bd = 1,
             rank_penalty = 1, sb_bd = matrix(2, 3, 1),
             sbm_bd = matrix(0, 4, 1), nbins = 4, width = 0.25,
             upto = c(2, 4, 3), penalty_bd = matrix(1),
             x = matrix(c(0, 1)), w = matrix(c(0, 1, 0)),
             sd_cov = 1, sd_frailty = 1)
state <- list(phi_bd = 0.5, pen_bd = 2, frailty1 = 0, frailty2 = 0,
              beta = 0.5, lambda = 0.5)
log_posterior(data, state)
# the first theta record (up to bin 4) beyond a threshold at bin 4
log_posterior(c(data, cured_bin = 4), state)
# no frailty
log_posterior(c(data, frailty = FALSE),
              state[c("phi_bd", "pen_bd", "beta", "lambda")])
\donttest{
# a fit's model at one of its draws
set.seed(1)
fit <- cure_mcmc(Surv(time, status) ~ 1, cure = ~ rx,
                 data = subset(survival::colon, etype == 1), chains = 1,
                 iter = 1000, burnin = 500, nbins = 1000, verbose = FALSE)
log_posterior(fit, as.matrix(fit)[1, ])
}
}
\keyword{models}
