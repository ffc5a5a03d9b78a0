# Does a converged fit agree with a much longer run? For each case, a
# default fit (run until converged) and a fixed run ten times as long from
# another seed; every sampled parameter's mean (spline coefficients, pen_bd
# and delta_bd included) compared in units of the two runs' combined Monte
# Carlo standard error, sqrt(mcse_1^2 + mcse_2^2). Prints, per case, the
# sweeps of each run, the worst |z| and its parameter, and how many
# parameters exceed 3, with the cure intercept's mean in both runs.
#   Rscript bench/long-run.R [--frailty] [case ...]
#       (package installed; cases curesim, sim1000, colon_rec by default;
#       4 cores; --frailty fits every case with frailty = TRUE, otherwise
#       each has the default frailty choice)
source(file.path("bench", "fit-cases.R"))

mean_mcse <- function(fit) {
  p <- colnames(fit$draws[[1L]])
  m <- colMeans(do.call(rbind, fit$draws))
  se <- vapply(p, function(j) {
    posterior::mcse_mean(sapply(fit$draws, function(d) d[, j]))
  }, double(1))
  list(mean = m, mcse = se)
}

which <- commandArgs(trailingOnly = TRUE)
frailty <- if ("--frailty" %in% which) TRUE
which <- setdiff(which, "--frailty")
if (length(which) == 0L) which <- c("curesim", "sim1000", "colon_rec")
rows <- list()
for (nm in which) {
  set.seed(1)
  t0 <- proc.time()[["elapsed"]]
  short <- suppressWarnings(cases[[nm]](verbose = FALSE, frailty = frailty))
  t1 <- proc.time()[["elapsed"]]
  sweeps <- short$settings$iteration
  set.seed(2)
  long <- suppressWarnings(cases[[nm]](iter = 10L * sweeps, verbose = FALSE,
                                       frailty = frailty))
  t2 <- proc.time()[["elapsed"]]
  a <- mean_mcse(short)
  b <- mean_mcse(long)
  sampled <- a$mcse > 0 & b$mcse > 0
  z <- ((a$mean - b$mean) / sqrt(a$mcse^2 + b$mcse^2))[sampled]
  k <- which.max(abs(z))
  rows[[nm]] <- data.frame(case = nm, frailty = curesampler:::fit_has_frailty(short),
                           converged = isTRUE(short$convergence$converged),
                           sweeps = sweeps, wall_s = round(t1 - t0, 1),
                           long_sweeps = 10L * sweeps,
                           long_wall_s = round(t2 - t1, 1),
                           parameters = length(z),
                           worst_z = round(z[k], 2), at = names(z)[k],
                           over_3 = sum(abs(z) > 3),
                           intercept = round(a$mean[["cure:(Intercept)"]], 3),
                           intercept_long = round(b$mean[["cure:(Intercept)"]], 3))
  print(rows[[nm]], row.names = FALSE)
}
cat("\n")
print(do.call(rbind, rows), row.names = FALSE)
