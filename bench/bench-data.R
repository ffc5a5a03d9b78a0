# Benchmark data: n subjects with about three Cox records each (one or two
# theta records of one to three records), 100 bins, 13 cubic B-splines
# (ndx = 10 over [0, 1], four of them non-zero at any point, as in a fit),
# two covariates of each kind. The values are random but valid.
bench_data <- function(n, nbins = 100L, nsplines = 13L, seed = 1) {
  set.seed(seed)
  curesampler:::sim_layout(n, max_theta = 2, max_cox = 3, nbins = nbins,
                           nsplines_bd = nsplines, rank_penalty = nsplines,
                           nan_begin = FALSE, basis = "bspline",
                           penalty = "difference", width = 1 / nbins,
                           sd_cov = 10, sd_frailty = 2)
}

bench_state <- function(d) {
  list(phi_bd = rep(0.1, d$nsplines_bd), pen_bd = 1, frailty1 = -1,
       frailty2 = 0, beta = c(0.2, -0.1), lambda = c(0.3, 0.1))
}

# Median seconds of one log-posterior evaluation through the .Call shim,
# each timing a batch long enough for the clock's resolution.
time_logpost <- function(d, reps = 15L) {
  args <- c(list(curesampler:::C_logpost_call),
            curesampler:::logpost_args(d, bench_state(d)))
  batch <- 1L
  repeat {
    t <- system.time(for (k in seq_len(batch)) do.call(.Call, args))[["elapsed"]]
    if (t >= 0.1) break
    batch <- batch * 2L
  }
  t <- vapply(seq_len(reps), function(r) {
    system.time(for (k in seq_len(batch)) do.call(.Call, args))[["elapsed"]] / batch
  }, double(1))
  median(t)
}
