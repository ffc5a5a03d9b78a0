# Mixing of the samplers: for each case, the sweeps a chain ran, the wall
# seconds, the seconds of chain time summed over chains, the worst
# rank-normalised R-hat and the minimum bulk-ESS over all sampled
# parameters (spline coefficients, pen_bd and delta_bd included), and the
# minimum bulk-ESS per second of chain time. Each case runs the adaptive
# sampler with the default cure threshold (the largest event time), with it
# and frailty = FALSE, and without a threshold (cure_threshold = Inf, the
# model before thresholds), and the blockwise sampler, which has none.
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
# within 30 s of wall time, sim10000 within 60 s.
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
  },
  colon_rec = function(...) {
    cure_mcmc(Surv(time, status) ~ rx, cure = ~ rx,
              data = subset(colon, etype == 1), cores = cores, ...)
  },
  colon_age = function(...) {
    d <- subset(colon, etype == 1)
    d$age10 <- (d$age - 60) / 10
    cure_mcmc(Surv(time, status) ~ rx + age10, cure = ~ rx + age10,
              data = d, cores = cores, ...)
  },
  sim10000 = function(...) {
    # the promotion-time model without frailty: Poisson(theta) latent
    # causes, each exponential with rate exp(0.4 age)
    set.seed(43)
    n <- 10000
    age <- stats::rnorm(n)
    stage <- factor(ifelse(stats::runif(n) < 0.4, "II", "I"))
    theta <- exp(0.3 + 0.5 * age + 0.6 * (stage == "II"))
    causes <- stats::rpois(n, theta)
    latent <- ifelse(causes > 0,
                     stats::rexp(n, pmax(causes, 1) * exp(0.4 * age)), Inf)
    cens <- stats::runif(n, 2, 10)
    d <- data.frame(time = pmin(latent, cens),
                    status = as.numeric(latent <= cens), age = age,
                    stage = stage)
    cure_mcmc(Surv(time, status) ~ age, cure = ~ age + stage, data = d,
              cores = cores, ...)
  })

figures <- function(name, sampler, threshold, frailty = TRUE) {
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
             frailty = frailty,
             sweeps = fit$settings$iteration, wall_s = round(wall, 1),
             chain_s = round(chain_s, 1), worst_rhat = round(w$rhat, 3),
             at = w$rhat_at, min_bulk_ess = round(w$ess_bulk),
             ess_at = w$ess_bulk_at,
             ess_per_chain_s = round(w$ess_bulk / chain_s, 2),
             converged = w$converged)
}

which <- commandArgs(trailingOnly = TRUE)
if (length(which) == 0L) which <- setdiff(names(cases), "sim10000")
runs <- list(list("adaptive", NULL, TRUE), list("adaptive", NULL, FALSE),
             list("adaptive", Inf, TRUE), list("blockwise", NULL, TRUE))
rows <- list()
for (nm in which) {
  for (r in if (nm == "sim10000") runs[1:2] else runs) {
    rows[[length(rows) + 1L]] <- figures(nm, r[[1]], r[[2]], r[[3]])
    print(rows[[length(rows)]], row.names = FALSE)
  }
}
out <- do.call(rbind, rows)
cat("\n")
print(out, row.names = FALSE)
cat(sprintf("\n%d cores used for the chains (the README fit uses 2)\n", cores))
