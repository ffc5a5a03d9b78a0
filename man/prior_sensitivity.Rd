\name{prior_sensitivity}
\alias{prior_sensitivity}
\title{Prior and likelihood sensitivity by power-scaling}
\description{
  How much each quantity of a fit depends on the prior and on the
  likelihood, judged from the fit's own draws without refitting: the
  power-scaling diagnostic of Kallioinen, Paananen, Bürkner and Vehtari
  (2023). \code{print()} and \code{summary()} of a fit list the quantities
  it flags.
}
\usage{
prior_sensitivity(object, ndraws = NULL, threshold = 0.05, ...)
}
\arguments{
  \item{object}{a fit from \code{\link{cure_mcmc}}, with at least 100 kept
    draws.}
  \item{ndraws}{the number of draws read, spread evenly over the chains
    (at least 100); by default all of them up to 4000, and for large data
    fewer, though not fewer than 1000: about \eqn{10^7 / n} for \eqn{n}
    rows (see Details).}
  \item{threshold}{the sensitivity from which a quantity is flagged.}
  \item{...}{unused; an argument given here is an error.}
}
\details{
  Raising the prior to a power \eqn{\alpha} near 1 changes the posterior
  by a factor \eqn{p(\theta)^{\alpha - 1}}, so that the posterior draws,
  weighted by it, are draws of the power-scaled posterior; likewise for
  the likelihood. The prior scaled is that of the coefficients and of the
  frailty, the normal priors that \code{sd_cov} and \code{sd_frailty} set
  (the frailty's only in a model with one); the P-spline prior of the
  baseline hazard and the laws of \code{pen_bd} and \code{delta_bd} are
  not. The log-likelihood of a draw is the sum of its
  \code{\link[=log_lik.cure_mcmc]{log_lik}} terms. Four weightings,
  \eqn{\alpha = 0.99} and \eqn{1.01} of the prior and of the likelihood,
  are Pareto-smoothed by \code{loo::psis()}, with the relative efficiency
  of the weights from the chains.

  For each quantity, the distance between the unweighted and the weighted
  draws is the cumulative Jensen-Shannon distance of their distribution
  functions \eqn{P} and \eqn{Q},
  \deqn{D = \sqrt{\frac{\int P \log_2 \frac{2P}{P + Q} + Q \log_2
    \frac{2Q}{P + Q}}{\int (P + Q)}},}{D = sqrt(int [P log2(2P / (P + Q))
    + Q log2(2Q / (P + Q))] / int (P + Q)),}
  the integrals taken over the range of the draws, where both are step
  functions: it lies between 0 and 1. The integral in the denominator
  makes it depend on the direction of the quantity's axis, so it is the
  larger of the distances of the draws and of their negation, and a
  coefficient and its opposite get the same. The sensitivity is the
  distance per unit of \eqn{\log_2 \alpha}, \eqn{(D_{0.99} + D_{1.01}) /
  (|\log_2 0.99| + \log_2 1.01)}. For a normal posterior dominated by the
  likelihood, the likelihood sensitivity is near 0.09 and the prior
  sensitivity near 0.

  The quantities are every sampled parameter (the spline coefficients,
  \code{pen_bd} and \code{delta_bd} included), the sample's cure fraction
  under a cure threshold (as \code{summary()} reports it), and the cure
  probability of each distinct pattern of the cure covariates in the data
  when there are at most 10 of them, else of one typical pattern (numbers
  at their median, other variables at their most common value), as
  \code{predict(type = "cure")} gives it; all at the same draws. A
  quantity with a prior sensitivity of at least \code{threshold} is
  flagged: with a likelihood sensitivity of at least \code{threshold} too
  as a prior-data conflict (prior and likelihood both move it, pulling
  apart), otherwise as one the data say little about (the prior alone
  sets it). A quantity sensitive to the likelihood alone is what data
  that inform it give.

  The estimates are importance-sampling estimates: their noise grows with
  the spread of the log-likelihood over the draws (about its number of
  parameters) and falls with the effective sample size, and with a few
  hundred effective draws it nears the threshold. Read them on fits whose
  chains have converged. The Pareto \eqn{k} of each weighting says whether
  the weighted draws can be trusted at all: above \eqn{\min(1 -
  1/\log_{10} S, 0.7)} for \eqn{S} draws they cannot, and \code{print()}
  says so.

  The cost is the log-likelihood of each draw and the cure fraction's
  prediction over all subjects at each draw: about a second for a thousand
  subjects and 2500 draws.
}
\value{
  A data frame with a row per quantity: \code{quantity} (its name; the
  cure fraction is \code{cure_fraction}, a cure probability
  \code{cure_prob[...]} with its pattern, or \code{cure_prob} for a cure
  part with no covariates), \code{prior} and \code{likelihood} (the
  sensitivities), \code{diagnosis} (\code{"prior-data conflict"},
  \code{"the data say little about it"} or \code{""}) and the Pareto
  \eqn{k} of the four weightings (\code{k_prior_0.99}, \code{k_prior_1.01},
  \code{k_lik_0.99}, \code{k_lik_1.01}; the same in every row), with
  attributes \code{ndraws}, \code{k_threshold} and \code{threshold}.
}
\references{
  Kallioinen, N., Paananen, T., Bürkner, P.-C. and Vehtari, A. (2023).
  Detecting and diagnosing prior and likelihood sensitivity with
  power-scaling. \emph{Statistics and Computing} 34, 57.
}
\seealso{\code{\link{summary.cure_mcmc}}, \code{\link{prior_summary.cure_mcmc}},
  \code{\link{log_lik.cure_mcmc}}}
\examples{
set.seed(1)
fit <- cure_mcmc(Surv(start, stop, event) ~ age + treat,
                 cure = ~ age + stage, data = curesim, id = id,
                 chains = 2, iter = 1000, burnin = 500, nbins = 1000,
                 verbose = FALSE)
ps <- prior_sensitivity(fit)
ps[ps$diagnosis != "", c("quantity", "prior", "likelihood", "diagnosis")]
}
\keyword{models}
