# R-hat and the ratio of effective sample size to draws, one value per
# sampled parameter, named, for bayesplot's mcmc_rhat() and mcmc_neff():
# the rank-normalised split R-hat of the posterior package, and its bulk
# ESS over the total number of kept draws (as rstanarm's n_eff / N). A
# parameter whose draws do not vary has NA for both.
rhat.cure_mcmc <- function(object, ..., pars = NULL, regex_pars = NULL) {
  refuse_dots(substitute(list(...)), "rhat", "object, pars and regex_pars")
  draws_per_parameter(object, pars, regex_pars, posterior::rhat)
}

neff_ratio.cure_mcmc <- function(object, ..., pars = NULL, regex_pars = NULL) {
  refuse_dots(substitute(list(...)), "neff_ratio",
              "object, pars and regex_pars")
  draws_per_parameter(object, pars, regex_pars, posterior::ess_bulk) /
    (nrow(object$draws[[1L]]) * length(object$draws))
}

# f of each selected parameter's iterations x chains matrix. posterior's
# note that the ESS of short antithetic chains is capped says nothing the
# figures do not.
draws_per_parameter <- function(object, pars, regex_pars, f) {
  a <- as.array(object, pars = pars, regex_pars = regex_pars)
  p <- dimnames(a)$parameter
  one <- function(j) {
    m <- matrix(a[, , j], dim(a)[1L], dim(a)[2L])
    v <- stats::var(as.vector(m))
    if (!is.finite(v) || v == 0) NA_real_ else f(m)
  }
  withCallingHandlers(
    stats::setNames(vapply(seq_along(p), one, double(1)), p),
    warning = function(w) {
      if (grepl("ESS has been capped", conditionMessage(w), fixed = TRUE)) {
        invokeRestart("muffleWarning")
      }
    })
}
