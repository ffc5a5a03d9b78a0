# Posterior summaries with coda's convergence diagnostics.
summary.cure_mcmc <- function(object, all = FALSE, level = 0.95, ...) {
  ml <- coda::mcmc.list(lapply(object$draws, function(d) {
    d <- if (isTRUE(all)) d else d[, colnames(fit_draws(object)), drop = FALSE]
    coda::mcmc(d)
  }))
  d <- do.call(rbind, ml)
  a <- (1 - level) / 2
  q <- t(apply(d, 2L, stats::quantile, probs = c(a, 0.5, 1 - a)))
  ess <- coda::effectiveSize(ml)
  rhat <- if (length(ml) > 1L) {
    # Constant columns (fixed coefficients) make the diagnostic fail.
    tryCatch(coda::gelman.diag(ml, autoburnin = FALSE,
                               multivariate = FALSE)$psrf[, 1L],
             error = function(e) rep(NA_real_, ncol(d)))
  } else {
    rep(NA_real_, ncol(d))
  }
  tab <- cbind(mean = colMeans(d), sd = apply(d, 2L, stats::sd), q,
               ess = ess, ess_per_s = ess / sum(object$chain_seconds),
               rhat = rhat)
  colnames(tab)[3:5] <- paste0(100 * c(a, 0.5, 1 - a), "%")
  res <- list(table = tab, acceptance = object$accept, counts = object$counts,
              chains = length(object$draws), kept = nrow(object$draws[[1L]]),
              elapsed = object$elapsed, call = object$call)
  class(res) <- "summary.cure_mcmc"
  res
}

print.summary.cure_mcmc <- function(x, digits = 3, ...) {
  cat("Promotion-time cure model fitted by MCMC\n")
  n <- x$counts
  cat(sprintf("%d subjects, %d rows, %d theta records, %d events\n",
              n[["subjects"]], n[["rows"]], n[["theta_records"]],
              n[["events"]]))
  cat(sprintf("%d chain(s) x %d kept draws, %.1f s\n\n", x$chains, x$kept,
              x$elapsed))
  print(signif(x$table, digits))
  cat("\nAcceptance rate of each block after adaptation:\n")
  print(round(x$acceptance, 3))
  rhat <- x$table[, "rhat"]
  slow <- names(rhat)[!is.na(rhat) & rhat > 1.1]
  if (length(slow) > 0L) {
    cat("\nR-hat above 1.1 for ", paste(slow, collapse = ", "),
        ": the chains have not mixed well there; run longer chains ",
        "(larger 'iter' and 'burnin') before relying on these figures.\n",
        sep = "")
  }
  invisible(x)
}
