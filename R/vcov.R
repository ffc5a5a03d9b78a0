# Posterior covariance of the parameters that coef() reports.
vcov.cure_mcmc <- function(object, all = FALSE, ...) {
  stats::cov(fit_draws(object, all))
}
