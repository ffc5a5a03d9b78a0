# Mixing of the samplers: for each case, the sweeps a chain ran, the wall
# seconds, the seconds of chain time summed over chains, the worst
# rank-normalised R-hat and the minimum bulk-ESS over all sampled
# parameters (spline coefficients, pen_bd and delta_bd included), and the
# minimum bulk-ESS per second of chain time. Each case runs the adaptive
# sampler with the default cure threshold (the largest event time) and the
# default frailty choice (a frailty only where subjects have several theta
# records), with the threshold and the other frailty choice, and without a
# threshold (cure_threshold = Inf, the model before thresholds) with a
# frailty; and the blockwise sampler, which has neither a threshold nor a
# choice of frailty.
#   Rscript bench/mixing.R [case ...]     (package installed; all cases but
#                                          sim10000 by default)
# Cases: curesim (the README fit, cores = 2), sim1000 (1,000 subjects
# simulated from the model, 100 bins, sd_frailty = 10), heart, pbcseq,
# colon (deaths, the treatment arm in both parts), colon_rec (recurrence,
# the README's cure example), colon_age (recurrence with the arm and age in
# decades in both parts: without a threshold the posterior runs along an
# age ridge that the N(0, sd_cov^2) prior barely bounds), sim10000 (10,000
# subjects of one row each, adaptive sampler with the threshold only). The
# adaptive sampler runs until converged (R-hat <= 1.01, bulk- and tail-ESS
# >= 400) within its default budget; the blockwise sampler runs its default
# fixed length. Targets on 4 cores with the threshold: every case converged
# within 30 s of wall time with the default frailty choice and within 60 s
# with a frailty; sim10000 within 60 s.
source(file.path("bench", "fit-cases.R"))

# frailty: NULL for the default choice, TRUE or FALSE.
figures <- function(name, sampler, threshold, frailty = NULL) {
  set.seed(1)
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(cases[[name]](sampler = sampler, verbose = FALSE,
                                        cure_threshold = threshold,
                                        frailty = frailty))
  wall <- proc.time()[["elapsed"]] - t0
  tab <- curesampler:::convergence_table(fit$draws)
  w <- curesampler:::convergence_worst(tab)
  chain_s <- sum(fit$chain_seconds)
  data.frame(case = name, sampler = sampler,
             threshold = format(fit$design$threshold, digits = 5),
             frailty = curesampler:::fit_has_frailty(fit),
             sweeps = fit$settings$iteration, wall_s = round(wall, 1),
             chain_s = round(chain_s, 1), worst_rhat = round(w$rhat, 3),
             at = w$rhat_at, min_bulk_ess = round(w$ess_bulk),
             ess_at = w$ess_bulk_at,
             ess_per_chain_s = round(w$ess_bulk / chain_s, 2),
             converged = w$converged)
}

which <- commandArgs(trailingOnly = TRUE)
if (length(which) == 0L) which <- setdiff(names(cases), "sim10000")
# The default frailty choice, the other one, no threshold with a frailty,
# and the blockwise sampler.
runs <- list(list("adaptive", NULL, NULL), list("adaptive", NULL, "other"),
             list("adaptive", Inf, TRUE), list("blockwise", NULL, NULL))
rows <- list()
for (nm in which) {
  default <- NA
  for (r in if (nm == "sim10000") runs[1:2] else runs) {
    frailty <- if (identical(r[[3]], "other")) !default else r[[3]]
    row <- figures(nm, r[[1]], r[[2]], frailty)
    if (is.null(r[[3]])) default <- row$frailty
    rows[[length(rows) + 1L]] <- row
    print(row, row.names = FALSE)
  }
}
out <- do.call(rbind, rows)
cat("\n")
print(out, row.names = FALSE)
cat(sprintf("\n%d cores used for the chains (the README fit uses 2)\n", cores))
