print.cure_mcmc <- function(x, digits = 3, ...) {
  cat("Promotion-time cure model fitted by MCMC\n")
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  n <- x$counts
  cat(sprintf("%d subjects, %d rows, %d theta records, %d events\n",
              n[["subjects"]], n[["rows"]], n[["theta_records"]],
              n[["events"]]))
  s <- x$settings
  cat(sprintf("%d chain(s); %d draws kept per chain (sweeps %d to %d, thin %d)\n",
              s$chains, nrow(x$draws[[1L]]), s$burnin + 1L, s$iteration,
              s$thin))
  cat(sprintf("Elapsed: %.1f s\n\n", x$elapsed))
  cat("Posterior means:\n")
  print(round(coef(x), digits))
  invisible(x)
}
