# Posterior summaries with the convergence figures of the posterior
# package: rank-normalised split R-hat, bulk- and tail-ESS, and the Monte
# Carlo standard error of each mean. ess_per_s is the bulk-ESS per second
# of the chains' wall time, ess_per_cpu_s per second of their CPU time
# (each summed over chains; with threads a chain's CPU time counts them
# all).
summary.cure_mcmc <- function(object, all = FALSE, level = 0.95,
                              check = TRUE, ...) {
  refuse_dots(substitute(list(...)), "summary", "object, all, level and check")
  check_flag(check, "check")
  check_flag(all, "all")
  check_number(level, "level", 0, above = TRUE)
  if (level >= 1) stop("'level' must be below 1", call. = FALSE)
  cols <- if (all) colnames(object$draws[[1L]]) else
    colnames(fit_draws(object))
  tab <- summary_table(object, cols, level)
  # Convergence is judged on every sampled parameter, whatever is shown.
  conv <- if (nrow(object$draws[[1L]]) >= 4L) {
    convergence_table(object$draws)
  }
  res <- list(table = tab, acceptance = object$accept, counts = object$counts,
              chains = length(object$draws), kept = nrow(object$draws[[1L]]),
              elapsed = object$elapsed, call = object$call,
              chain_seconds = object$chain_seconds,
              chain_cpu_seconds = object$chain_cpu_seconds,
              sampler = object$sampler, settings = object$settings,
              convergence = conv, fit_convergence = object$convergence,
              follow_up = summary_follow_up(object, level),
              cure = summary_cure(object, level, check),
              sensitivity = summary_sensitivity(object),
              priors = prior_summary(object),
              edge = object$edge)
  class(res) <- "summary.cure_mcmc"
  res
}

# confint() of a fit: the posterior's central intervals, as
# posterior_interval() gives them, in confint()'s shape. The default method
# would build Wald intervals from coef() and vcov(), which the posterior
# need not resemble.
confint.cure_mcmc <- function(object, parm, level = 0.95, ...) {
  refuse_dots(substitute(list(...)), "confint")
  check_number(level, "level", 0, 1, above = TRUE)
  if (level >= 1) stop("'level' must be below 1", call. = FALSE)
  pnames <- colnames(fit_draws(object))
  if (missing(parm)) {
    parm <- pnames
  } else if (is.numeric(parm)) {
    if (anyNA(parm) || any(parm < 1 | parm > length(pnames) |
                           parm != round(parm))) {
      stop("'parm' given as numbers must index the parameters coef() ",
           "reports (1 to ", length(pnames), ")", call. = FALSE)
    }
    parm <- pnames[parm]
  } else if (!is.character(parm) ||
             !all(parm %in% colnames(object$draws[[1L]]))) {
    stop("'parm' must name parameters of the fit, such as ",
         paste(utils::head(pnames, 3L), collapse = ", "),
         ", or index those coef() reports", call. = FALSE)
  }
  ci <- posterior_interval(object, prob = level, pars = parm)
  a <- (1 - level) / 2
  colnames(ci) <- paste(format(100 * c(a, 1 - a), trim = TRUE,
                               scientific = FALSE, digits = 3), "%")
  ci
}
