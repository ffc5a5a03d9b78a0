# Posterior summaries with the convergence figures of the posterior
# package: rank-normalised split R-hat, bulk- and tail-ESS, and the Monte
# Carlo standard error of each mean. ess_per_s is the bulk-ESS per second
# of the chains' sampling time (summed over chains).
summary.cure_mcmc <- function(object, all = FALSE, level = 0.95, ...) {
  cols <- if (isTRUE(all)) colnames(object$draws[[1L]]) else
    colnames(fit_draws(object))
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
  # Convergence is judged on every sampled parameter, whatever is shown.
  conv <- if (nrow(draws[[1L]]) >= 4L) {
    convergence_table(object$draws)
  }
  res <- list(table = tab, acceptance = object$accept, counts = object$counts,
              chains = length(object$draws), kept = nrow(object$draws[[1L]]),
              elapsed = object$elapsed, call = object$call,
              sampler = object$sampler, settings = object$settings,
              convergence = conv, fit_convergence = object$convergence,
              follow_up = summary_follow_up(object, level),
              priors = prior_summary.cure_mcmc(object),
              edge = object$edge)
  class(res) <- "summary.cure_mcmc"
  res
}

# The parameters that do not meet the current recommendation (R-hat at most
# 1.01, bulk-ESS at least 100 per chain), and advice that helps with the
# sampler that ran.
summary_convergence_lines <- function(x) {
  tab <- x$convergence
  if (is.null(tab) || nrow(tab) == 0L) {
    return("Too few kept draws to judge convergence.")
  }
  r <- tab$rhat
  e <- tab$ess_bulk
  bad <- !is.finite(r) | r > 1.01 | !is.finite(e) | e < 100 * x$chains
  if (!any(bad)) return(character(0))
  shown <- tab$parameter[bad]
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
  w <- convergence_worst(tab, 1.01, 100 * x$chains)
  c(paste0("Not converged (R-hat above 1.01 or bulk-ESS below 100 per ",
           "chain): ", paste(shown, collapse = ", "), "."),
    paste0(convergence_line(w), "; ", advice, " before relying on these ",
           "figures."))
}

# F(tau), the latent distribution function at the end of follow-up, for a
# subject whose latent covariates sit at their typical values (posterior
# median and interval).
summary_follow_up <- function(object, level) {
  if (is.null(object$typical_w)) return(NULL)
  d <- predict_draws(object, 1000L)
  base <- predict_baseline(object, d)
  h <- drop(predict_h0(base, object$design$tmax))
  eta <- drop(matrix(object$typical_w, 1L) %*% t(d$lambda))
  if (length(eta) == 0L) eta <- 0
  f <- -expm1(-h * exp(eta))
  a <- (1 - level) / 2
  q <- stats::quantile(f, c(a, 0.5, 1 - a), names = FALSE)
  list(tau = object$design$tmax, lower = q[1L], median = q[2L], upper = q[3L])
}

summary_follow_up_lines <- function(f) {
  c(sprintf(paste0("Latent distribution at the end of follow-up (tau = %s) ",
                   "for a typical subject: F(tau) = %.3g [%.3g, %.3g]"),
            format(f$tau, digits = 4), f$median, f$lower, f$upper),
    if (f$median < 0.95) {
      paste0("F(tau) is below 0.95: follow-up is too short for the cure ",
             "fraction, and the cure probability extrapolates beyond the data ",
             "(see predict(type = \"cure\"), column surv_tau).")
    })
}
