# tidy() and glance() of the generics package: the posterior summary as a
# data frame with a row per parameter, and the fit in one row. Both read
# the figures summary() computes, so the three agree.

tidy_effects <- c("cure", "latent", "frailty", "spline")

# The parameters of the parts asked for, in the fit's column order.
tidy_terms <- function(x, effects) {
  cols <- colnames(x$draws[[1L]])
  part <- ifelse(cols %in% x$names$beta, "cure",
          ifelse(cols %in% x$names$lambda, "latent",
          ifelse(cols %in% frailty_names, "frailty", "spline")))
  cols[part %in% effects]
}

tidy.cure_mcmc <- function(x, effects = c("cure", "latent", "frailty"),
                           conf.int = FALSE, conf.level = 0.95,
                           estimate.method = c("mean", "median"), ...) {
  refuse_dots(substitute(list(...)), "tidy")
  if (!is.character(effects) || length(effects) == 0L ||
      !all(effects %in% tidy_effects)) {
    stop("'effects' must be one or more of ",
         paste0('"', tidy_effects, '"', collapse = ", "), call. = FALSE)
  }
  check_flag(conf.int, "conf.int")
  check_number(conf.level, "conf.level", 0, 1, above = TRUE)
  if (conf.level >= 1) stop("'conf.level' must be below 1", call. = FALSE)
  estimate.method <- match.arg(estimate.method)
  cols <- tidy_terms(x, effects)
  # a part with no parameters (frailty = FALSE, a latent formula ~ 1)
  # gives no rows
  tab <- if (length(cols) > 0L) summary_table(x, cols, conf.level) else
    matrix(numeric(0), 0L, 9L, dimnames = list(NULL, c(
      "mean", "sd", "low", "50%", "high", "mcse_mean", "rhat", "ess_bulk",
      "ess_tail")))
  out <- data.frame(term = cols,
                    estimate = unname(tab[, if (estimate.method == "mean")
                      "mean" else "50%"]),
                    std.error = unname(tab[, "sd"]),
                    stringsAsFactors = FALSE)
  if (conf.int) {
    out$conf.low <- unname(tab[, 3L])
    out$conf.high <- unname(tab[, 5L])
  }
  out$rhat <- unname(tab[, "rhat"])
  out$ess_bulk <- unname(tab[, "ess_bulk"])
  out$ess_tail <- unname(tab[, "ess_tail"])
  out
}

# One row: the data's size, the run's, and the worst convergence figures
# over every sampled parameter (the rule of the run until converged).
# Nothing costly: no loo.
glance.cure_mcmc <- function(x, ...) {
  refuse_dots(substitute(list(...)), "glance")
  n <- x$counts
  w <- convergence_fixed(x$draws)
  data.frame(nobs = stats::nobs(x),
             subjects = as.integer(n[["subjects"]]),
             rows = as.integer(n[["rows"]]),
             events = as.integer(n[["events"]]),
             chains = length(x$draws),
             draws = length(x$draws) * nrow(x$draws[[1L]]),
             sampler = x$sampler,
             max_rhat = if (is.null(w)) NA_real_ else w$rhat,
             min_ess_bulk = if (is.null(w)) NA_real_ else w$ess_bulk,
             min_ess_tail = if (is.null(w)) NA_real_ else w$ess_tail,
             converged = if (is.null(w)) NA else w$converged,
             elapsed = x$elapsed,
             stringsAsFactors = FALSE)
}
