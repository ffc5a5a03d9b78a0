# Mixing of the two samplers: for each case, the sweeps a chain ran, the
# wall seconds, the seconds of chain time summed over chains, the worst
# rank-normalised R-hat and the minimum bulk-ESS over all sampled
# parameters (spline coefficients, pen_bd and delta_bd included), and the
# minimum bulk-ESS per second of chain time.
#   Rscript bench/mixing.R [case ...]     (package installed; all cases by default)
# Cases: curesim (the README fit, cores = 2), sim1000 (1,000 subjects
# simulated from the model, 100 bins, sd_frailty = 10), heart, pbcseq,
# colon (real data from survival; colon with the treatment arm in both
# parts: with raw age in both as well, the posterior runs along an age
# ridge that the N(0, sd_cov^2) prior barely bounds). The adaptive sampler
# runs until
# converged (R-hat <= 1.01, bulk- and tail-ESS >= 400) within its default
# budget; the blockwise sampler runs its default fixed length.
suppressPackageStartupMessages({
  library(curesampler)
  library(survival)
})

cores <- min(4L, parallel::detectCores())

cases <- list(
  curesim = function(...) {
    cure_mcmc(Surv(start, stop, event) ~ age + treat, cure = ~ age + stage,
              data = curesim, id = id, cores = 2, ...)
  },
  sim1000 = function(...) {
    set.seed(42)
    d <- curesampler:::sim_cure_data(1000)
    cure_mcmc(Surv(start, stop, event) ~ age + treat, cure = ~ age + stage,
              data = d, id = id, nbins = 100, sd_frailty = 10,
              cores = cores, ...)
  },
  heart = function(...) {
    cure_mcmc(Surv(start, stop, event) ~ transplant + age + surgery,
              cure = ~ age + year + surgery, data = heart, id = id,
              cores = cores, ...)
  },
  pbcseq = function(...) {
    temp <- subset(pbc, id <= 312, select = c(id:sex, stage))
    pbc2 <- tmerge(temp, temp, id = id, death = event(time, status == 2))
    pbc2 <- tmerge(pbc2, pbcseq, id = id, bili = tdc(day, bili),
                   albumin = tdc(day, albumin), protime = tdc(day, protime))
    cure_mcmc(Surv(tstart, tstop, death) ~ log(bili) + log(albumin) +
                log(protime), cure = ~ age + sex + trt, data = pbc2, id = id,
              cores = cores, ...)
  },
  colon = function(...) {
    cure_mcmc(Surv(time, status) ~ rx, cure = ~ rx,
              data = subset(colon, etype == 2), cores = cores, ...)
  })

figures <- function(name, sampler) {
  set.seed(1)
  t0 <- proc.time()[["elapsed"]]
  fit <- suppressWarnings(cases[[name]](sampler = sampler, verbose = FALSE))
  wall <- proc.time()[["elapsed"]] - t0
  tab <- curesampler:::convergence_table(fit$draws)
  w <- curesampler:::convergence_worst(tab)
  chain_s <- sum(fit$chain_seconds)
  data.frame(case = name, sampler = sampler,
             sweeps = fit$settings$iteration, wall_s = round(wall, 1),
             chain_s = round(chain_s, 1), worst_rhat = round(w$rhat, 3),
             at = w$rhat_at, min_bulk_ess = round(w$ess_bulk),
             ess_at = w$ess_bulk_at,
             ess_per_chain_s = round(w$ess_bulk / chain_s, 2),
             converged = w$converged)
}

which <- commandArgs(trailingOnly = TRUE)
if (length(which) == 0L) which <- names(cases)
rows <- list()
for (nm in which) {
  for (sampler in c("adaptive", "blockwise")) {
    rows[[length(rows) + 1L]] <- figures(nm, sampler)
    print(rows[[length(rows)]], row.names = FALSE)
  }
}
out <- do.call(rbind, rows)
cat("\n")
print(out, row.names = FALSE)
cat(sprintf("\n%d cores used for the chains (the README fit uses 2)\n", cores))
