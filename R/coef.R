# Posterior means. By default the regression and frailty parameters; with
# `all = TRUE` also the spline coefficients and the smoothing parameters.
coef.cure_mcmc <- function(object, all = FALSE, ...) {
  colMeans(fit_draws(object, all))
}

# All kept draws of all chains stacked, optionally restricted to the
# parameters users usually report.
fit_draws <- function(object, all = FALSE) {
  d <- do.call(rbind, object$draws)
  if (!isTRUE(all)) {
    d <- d[, c(object$names$beta, object$names$lambda, "frailty1",
               "frailty2"), drop = FALSE]
  }
  d
}
