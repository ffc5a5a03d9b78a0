# Data whose true latent distribution reaches 1 continuously at T = 5 (the
# baseline cumulative hazard a t / (T - t), rising without bound), with a
# latent covariate that switches from 0 to 1 at a random time, fitted with
# the cure threshold at T and no frailty: the package's posterior mean of
# the covariate's coefficient against the posterior modes of the
# prototype's models (bench/threshold-prototype.R), kappa = 0 (F jumps to 1
# at T, the package's model), 1 and 2. Beside them the same data with a
# baseline hazard that stays bounded (no threshold in the truth: the fit
# then sets none). Prints each estimator's mean error and its standard
# error over the replicates.
#   Rscript bench/threshold-sim.R [replicates]
suppressPackageStartupMessages({
  library(curesampler)
  library(survival)
})
source("bench/threshold-prototype.R")

sim_switch <- function(n, lambda = 0.7, thr = 5, bounded = FALSE) {
  # a bounded hazard high enough that F is all but 1 by T
  a <- if (bounded) 1 else 0.3
  h0_cum <- if (bounded) function(t) a * t else function(t) a * t / (thr - t)
  theta <- exp(0.3 + 0.5 * stats::rnorm(n))
  x <- log(theta)
  causes <- stats::rpois(n, theta)
  switch_at <- ifelse(stats::runif(n) < 0.5, stats::runif(n, 0, thr), Inf)
  cens <- stats::runif(n, 1, 7)
  rows <- vector("list", n)
  for (i in seq_len(n)) {
    cum <- function(t) {
      h0_cum(pmin(t, switch_at[i])) +
        exp(lambda) * pmax(h0_cum(t) - h0_cum(pmin(t, switch_at[i])), 0)
    }
    latent <- Inf
    if (causes[i] > 0) {
      target <- stats::rexp(1) / causes[i]
      top <- if (bounded) 1e4 else thr * (1 - 1e-12)
      if (cum(top) > target) {
        latent <- stats::uniroot(function(t) cum(t) - target, c(0, top),
                                 tol = 1e-12)$root
      }
    }
    end <- min(latent, cens[i])
    cuts <- sort(unique(c(0, if (switch_at[i] < end) switch_at[i], end)))
    k <- length(cuts) - 1L
    rows[[i]] <- data.frame(id = i, start = cuts[-(k + 1L)],
                            stop = cuts[-1L],
                            event = c(rep(0, k - 1L), latent <= cens[i]),
                            z = as.numeric(cuts[-(k + 1L)] >= switch_at[i]),
                            x = x[i])
  }
  do.call(rbind, rows)
}

args <- commandArgs(TRUE)
reps <- if (length(args) > 0L) as.integer(args[1L]) else 20L
for (bounded in c(FALSE, TRUE)) {
  est <- NULL
  for (r in seq_len(reps)) {
    set.seed(1000 + r)
    d <- sim_switch(500, bounded = bounded)
    fit <- suppressWarnings(cure_mcmc(
      Surv(start, stop, event) ~ z, cure = ~ x, data = d, id = id,
      frailty = FALSE, cure_threshold = if (bounded) NULL else 5,
      chains = 2, cores = 2, iter = 6000, burnin = 3000, nbins = 1000,
      verbose = FALSE))
    row <- c(posterior = mean(as.matrix(fit)[, "latent:z"]))
    if (!bounded) {
      L <- proto_layout(fit)
      s <- proto_start(fit)
      for (kappa in 0:2) {
        row[[paste0("kappa", kappa)]] <-
          proto_mode(L, s, kappa, FALSE)$state$lambda[1L]
      }
    }
    est <- rbind(est, row)
  }
  err <- est - 0.7
  cat(if (bounded) "bounded baseline, threshold at the largest event" else
        "F reaching 1 continuously at T = 5, threshold at 5", "\n")
  print(round(rbind(mean_error = colMeans(err),
                    se = apply(err, 2L, stats::sd) / sqrt(nrow(err))), 4))
}
