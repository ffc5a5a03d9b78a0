# Posterior summaries with the convergence figures of the posterior
# package: rank-normalised split R-hat, bulk- and tail-ESS, and the Monte
# Carlo standard error of each mean. ess_per_s is the bulk-ESS per second
# of the chains' sampling time (summed over chains).
summary.cure_mcmc <- function(object, all = FALSE, level = 0.95,
                              check = TRUE, ...) {
  refuse_dots(substitute(list(...)), "summary", "object, all, level and check")
  check_flag(check, "check")
  cols <- if (isTRUE(all)) colnames(object$draws[[1L]]) else
    colnames(fit_draws(object))
  tab <- summary_table(object, cols, level)
  # Convergence is judged on every sampled parameter, whatever is shown.
  conv <- if (nrow(object$draws[[1L]]) >= 4L) {
    convergence_table(object$draws)
  }
  res <- list(table = tab, acceptance = object$accept, counts = object$counts,
              chains = length(object$draws), kept = nrow(object$draws[[1L]]),
              elapsed = object$elapsed, call = object$call,
              sampler = object$sampler, settings = object$settings,
              convergence = conv, fit_convergence = object$convergence,
              follow_up = summary_follow_up(object, level),
              cure = summary_cure(object, level, check),
              sensitivity = summary_sensitivity(object),
              priors = prior_summary.cure_mcmc(object),
              edge = object$edge)
  class(res) <- "summary.cure_mcmc"
  res
}

# The table of summary(): a row per parameter in `cols`, with the mean,
# sd, the quantiles of the central interval of probability `level` and the
# median, and the posterior package's MCSE, R-hat and ESS (NA for a
# parameter held fixed or with fewer than 4 draws a chain). tidy() reads
# its figures from here too.
summary_table <- function(object, cols, level) {
  draws <- lapply(object$draws, function(d) d[, cols, drop = FALSE])
  d <- do.call(rbind, draws)
  a <- (1 - level) / 2
  q <- t(apply(d, 2L, stats::quantile, probs = c(a, 0.5, 1 - a)))
  per <- function(f) {
    vapply(cols, function(p) {
      m <- vapply(draws, function(x) x[, p], double(nrow(draws[[1L]])))
      m <- matrix(m, ncol = length(draws))
      if (stats::var(as.vector(m)) == 0 || nrow(m) < 4L) NA_real_ else f(m)
    }, double(1))
  }
  ess <- per(posterior::ess_bulk)
  tab <- cbind(mean = colMeans(d), sd = apply(d, 2L, stats::sd), q,
               mcse_mean = per(posterior::mcse_mean),
               rhat = per(posterior::rhat), ess_bulk = ess,
               ess_tail = per(posterior::ess_tail),
               ess_per_s = ess / sum(object$chain_seconds))
  colnames(tab)[3:5] <- paste0(100 * c(a, 0.5, 1 - a), "%")
  tab
}

# The parameters that do not meet the rule the fit itself is judged by
# (convergence_rule), and advice that
# helps with the sampler that ran.
summary_convergence_lines <- function(x) {
  tab <- x$convergence
  if (is.null(tab) || nrow(tab) == 0L) {
    return("Too few kept draws to judge convergence.")
  }
  w <- convergence_worst(tab)
  if (w$converged) return(character(0))
  shown <- w$failing
  if (length(shown) > 8L) {
    shown <- c(shown[1:8], sprintf("and %d more", length(shown) - 8L))
  }
  advice <- if (identical(x$sampler, "blockwise")) {
    paste0("the block-wise sampler mixes slowly on this model, and longer ",
           "runs of it help little: fit with sampler = \"adaptive\" (the ",
           "default)")
  } else if (!is.null(x$fit_convergence)) {
    paste0("give the chains more time ('max_time', 'max_sweeps') or more ",
           "chains over more cores")
  } else {
    paste0("leave 'iter' unset, so that the chains run until they converge, ",
           "or give a larger 'iter'")
  }
  c(paste0("Not converged (", convergence_rule_broken(), "): ",
           paste(shown, collapse = ", "), "."),
    paste0(convergence_line(w), "; ", advice, " before relying on these ",
           "figures."))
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
  ci <- posterior_interval.cure_mcmc(object, prob = level, pars = parm)
  a <- (1 - level) / 2
  colnames(ci) <- paste(format(100 * c(a, 1 - a), trim = TRUE,
                               scientific = FALSE, digits = 3), "%")
  ci
}
