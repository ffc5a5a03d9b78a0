# Printing a fit and its summary. What reaches `...` is refused rather
# than passed to print.default(), which would drop an unknown argument
# without a word.
print.cure_mcmc <- function(x, digits = 3, ...) {
  refuse_dots(substitute(list(...)), "print", "x and digits")
  cat("Promotion-time cure model fitted by MCMC\n")
  cat("Call: ", paste(deparse(x$call), collapse = "\n"), "\n", sep = "")
  n <- x$counts
  cat(sprintf("%d subjects, %d rows, %d theta records, %d events\n",
              n[["subjects"]], n[["rows"]], n[["theta_records"]],
              n[["events"]]))
  s <- x$settings
  cat(sprintf("%d chain(s); %d draws kept per chain (sweeps %d to %d, thin %d)\n",
              s$chains, nrow(x$draws[[1L]]), s$kept_from, s$iteration,
              s$thin))
  fw <- frailty_line(s)
  if (!is.null(fw)) cat(fw, "\n", sep = "")
  if (identical(x$sampler, "adaptive")) {
    cat(sprintf("Adaptive sampler: proposals adapted over sweeps 1 to %d, then fixed\n",
                s$burnin))
  }
  sl <- start_line(s)
  if (!is.null(sl)) cat(sl, "\n", sep = "")
  pl <- s$parallel
  if (!is.null(pl)) cat("Chains: ", parallel_line(pl, s$chains), "\n", sep = "")
  cv <- x$convergence
  if (!is.null(cv)) {
    cat(paste(convergence_stop_line(cv), collapse = "\n"), "\n", sep = "")
  } else {
    # a fit of fixed length, judged by the same rule
    w <- convergence_fixed(x$draws)
    cat(if (is.null(w)) {
      "Fixed length: too few kept draws to judge convergence\n"
    } else {
      sprintf("Fixed length, %s: %s\n",
              if (w$converged) "converged" else "not converged",
              convergence_line(w))
    })
  }
  cat(sprintf("Elapsed: %.1f s%s\n", x$elapsed,
              time_line(x$chain_seconds, x$chain_cpu_seconds)))
  if (!is.null(x$edge) && nrow(x$edge) > 0L) {
    cat("Warning: chain(s) ", paste(unique(x$edge$chain), collapse = ", "),
        " ran away to the numerical edge of the model; see summary()\n",
        sep = "")
  }
  # the threshold and the cure fraction; summary() adds the follow-up
  cu <- summary_cure(x, 0.95)
  cu$follow_up <- NULL
  cat(paste(summary_cure_lines(cu), collapse = "\n"), "\n", sep = "")
  d <- fit_draws(x)
  cat("\n")
  cat("Posterior means, medians and 95% intervals:\n")
  q <- t(apply(d, 2L, stats::quantile, c(0.5, 0.025, 0.975), names = FALSE))
  tab <- cbind(mean = colMeans(d), median = q[, 1L], `2.5%` = q[, 2L],
               `97.5%` = q[, 3L])
  print(round(tab, digits))
  wk <- summary_sensitivity_lines(summary_sensitivity(x))
  if (length(wk) > 0L) cat("\n", paste(wk, collapse = "\n"), "\n", sep = "")
  invisible(x)
}

print.summary.cure_mcmc <- function(x, digits = 3, ...) {
  refuse_dots(substitute(list(...)), "print", "x and digits")
  cat("Promotion-time cure model fitted by MCMC\n")
  n <- x$counts
  cat(sprintf("%d subjects, %d rows, %d theta records, %d events\n",
              n[["subjects"]], n[["rows"]], n[["theta_records"]],
              n[["events"]]))
  cat(sprintf("%d chain(s) x %d kept draws, %.1f s%s\n", x$chains, x$kept,
              x$elapsed, time_line(x$chain_seconds, x$chain_cpu_seconds)))
  if (!is.null(x$settings$parallel)) {
    cat("Chains: ", parallel_line(x$settings$parallel, x$chains), "\n",
        sep = "")
  }
  if (identical(x$sampler, "adaptive")) {
    cat(sprintf(paste0("Adaptive sampler: %d sweeps a chain, the first %d ",
                       "adapting the proposals (burn-in), every %d-th after ",
                       "them kept\n"),
                x$settings$iteration, x$settings$burnin, x$settings$thin))
  }
  sl <- start_line(x$settings)
  if (!is.null(sl)) cat(sl, "\n", sep = "")
  fw <- frailty_line(x$settings)
  if (!is.null(fw)) cat(fw, "\n", sep = "")
  if (!is.null(x$priors)) {
    cat("Priors:\n", paste0("  ", prior_lines(x$priors), collapse = "\n"),
        "\n", sep = "")
  }
  cat("\n")
  print(signif(x$table, digits))
  cat("ess_per_s: bulk-ESS per second of the chains' wall time;",
      "ess_per_cpu_s: per second of their CPU time (threads included)\n")
  cat(if (identical(colnames(x$acceptance), "mala")) {
    "\nAcceptance rate of the Langevin move after adaptation:\n"
  } else "\nAcceptance rate of each block after adaptation:\n")
  print(round(x$acceptance, 3))
  if (!is.null(x$cure)) {
    cat("\n", paste(summary_cure_lines(x$cure), collapse = "\n"), "\n",
        sep = "")
  }
  if (!is.null(x$follow_up)) {
    cat("\n", paste(summary_follow_up_lines(x$follow_up), collapse = "\n"),
        "\n", sep = "")
  }
  wk <- summary_sensitivity_lines(x$sensitivity)
  if (length(wk) > 0L) cat("\n", paste(wk, collapse = "\n"), "\n", sep = "")
  if (!is.null(x$edge) && nrow(x$edge) > 0L) {
    cat("\n", edge_message(x$edge), "\n", sep = "")
  }
  fc <- x$fit_convergence
  if (!is.null(fc) && (!isTRUE(fc$converged) ||
                       isTRUE(fc$machine_dependent))) {
    cat("\n", fit_convergence_message(fc, x$settings$max_time,
                                       x$settings$max_sweeps), "\n", sep = "")
  }
  lines <- summary_convergence_lines(x)
  if (length(lines) > 0L) cat("\n", paste(lines, collapse = "\n"), "\n", sep = "")
  invisible(x)
}

# Which model was fitted, with or without a frailty, and why, in one line
# (NULL for fits that do not record it).
frailty_line <- function(settings) {
  why <- settings$frailty_why
  if (is.null(why)) return(NULL)
  paste0("Model: ", why)
}

# The chains' wall and CPU seconds, summed, for the line of the elapsed
# time (empty for fits that do not record them).
time_line <- function(wall, cpu) {
  if (is.null(wall)) return("")
  sprintf(" (chains: %.1f s wall%s, summed)", sum(wall),
          if (is.null(cpu)) "" else sprintf(", %.1f s CPU", sum(cpu)))
}

# Where the chains started, when at the mode (NULL otherwise, and for fits
# made before it was kept).
start_line <- function(settings) {
  if (!identical(settings$start_from, "mode")) return(NULL)
  paste0("Started at the mode: each chain from its own draw of the normal ",
         "approximation there (init = \"mode\", the default from ",
         format(mode_events, big.mark = ","), " events)")
}
