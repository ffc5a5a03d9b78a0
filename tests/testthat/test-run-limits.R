# What stops a run until converged (the draws, or a time limit that makes
# the result depend on the machine), the chains' CPU time, and how many
# cores and threads a fit takes by default.

quick_converged <- function(..., burnin = 500, verbose = FALSE) {
  set.seed(3)
  cure_mcmc(survival::Surv(start, stop, event) ~ age, cure = ~ stage,
            data = frontend_sim(), id = id, chains = 2, burnin = burnin,
            nbins = 200, ndx = 5, frailty = FALSE, verbose = verbose, ...)
}

test_that("a default run is stopped by its draws, and says so", {
  fit <- expect_silent(quick_converged())
  cv <- fit$convergence
  expect_true(cv$converged)
  expect_identical(cv$stopped_by, "converged")
  expect_false(cv$machine_dependent)
  expect_identical(fit$settings$max_time, Inf)
  out <- capture.output(print(fit))
  expect_true(any(grepl("^Stopped by the draws \\(converged\\): set.seed\\(\\) fixes", out)))
  expect_false(any(grepl("depends on this machine", out)))
  # The CPU time of each chain beside its wall time, and the summary's
  # figures per second of either.
  expect_length(fit$chain_cpu_seconds, 2L)
  expect_true(all(fit$chain_cpu_seconds > 0))
  s <- summary(fit)
  expect_identical(unname(s$table[, "ess_per_cpu_s"]),
                   unname(s$table[, "ess_bulk"] / sum(fit$chain_cpu_seconds)))
  expect_identical(unname(s$table[, "ess_per_s"]),
                   unname(s$table[, "ess_bulk"] / sum(fit$chain_seconds)))
  out <- capture.output(print(s))
  expect_true(any(grepl("ess_per_s: bulk-ESS per second of the chains' wall time; ess_per_cpu_s: per second of their CPU time", out)))
  expect_true(any(grepl("s wall, .* s CPU, summed", out)))
  # A fit made before the CPU time was kept still prints, its column NA.
  old <- fit
  old$chain_cpu_seconds <- NULL
  old$convergence$stopped_by <- old$convergence$machine_dependent <- NULL
  old$settings$parallel <- NULL
  so <- summary(old)
  expect_true(all(is.na(so$table[, "ess_per_cpu_s"])))
  expect_output(print(so), "ess_per_cpu_s")
  expect_output(print(old), "Converged after")
})

test_that("a time limit that stops the chains marks the fit as machine-dependent", {
  # Each reading of the clock 0.05 s on: the window's 100 sweeps end
  # within the limit, the first round's last slice after it.
  expect_warning(
    fit <- with_run_clock(0.05, quick_converged(max_time = 0.15,
                                                burnin = 100)),
    paste0("time limit \\('max_time' = 0.15 s\\) stopped the chains .* ",
           "depends on this machine's speed and load"))
  cv <- fit$convergence
  expect_identical(cv$stopped_by, "max_time")
  expect_true(cv$machine_dependent)
  expect_gt(nrow(fit$draws[[1L]]), 0L)
  expect_output(print(fit), "Stopped by the time limit \\('max_time'\\): the result depends on this machine")
  expect_output(print(summary(fit)), "set.seed\\(\\) does not fix these draws")
  # A limit is a positive number of seconds; Inf and NULL set none.
  for (bad in list(0, -1, NA, "5", c(1, 2))) {
    expect_error(quick_converged(max_time = bad),
                 "'max_time' must be a single positive number of seconds, or Inf",
                 info = deparse(bad))
  }
  run <- curesampler:::fit_run_settings("adaptive", NULL, NULL, NULL, NULL,
                                        NULL, NULL, 1e6)
  expect_identical(run$max_time, Inf)
})

test_that("verbose tells the layout and the expected time once a sweep is measured", {
  msgs <- character(0)
  withCallingHandlers(quick_converged(verbose = TRUE, cores = 1, threads = 1),
                      message = function(m) {
                        msgs <<- c(msgs, conditionMessage(m))
                        invokeRestart("muffleMessage")
                      })
  expect_true(any(grepl("2 chain\\(s\\) in sequence, 1 thread\\(s\\) each", msgs)))
  expect_true(any(grepl(paste0("ms a sweep of the chains: the adaptation ",
                               "window should take about .* the first round ",
                               "about .* in all"), msgs)))
  expect_true(any(grepl("until converged \\(at most 1,000,000 sweeps\\)", msgs)))
})

test_that("cores and threads by default follow the CPUs available and the rows", {
  skip_on_os("windows")
  par <- curesampler:::fit_parallel
  # cores, threads given (NULL: default), chains, sampler, rows, CPUs
  # available -> backend, cores, threads
  cases <- list(
    list(NULL, NULL, 4, "adaptive", 500, 15, "forked", 4L, 1L),
    list(NULL, NULL, 4, "adaptive", 60000, 15, "forked", 4L, 3L),
    list(NULL, NULL, 4, "adaptive", 6500, 15, "forked", 4L, 2L),
    list(NULL, NULL, 1, "adaptive", 60000, 15, "sequential", 1L, 15L),
    list(NULL, NULL, 4, "adaptive", 60000, 2, "forked", 2L, 1L),
    list(NULL, NULL, 4, "adaptive", 60000, 1, "sequential", 1L, 1L),
    list(NULL, NULL, 2, "blockwise", 60000, 15, "forked", 2L, 1L),
    list(1, NULL, 4, "adaptive", 60000, 8, "sequential", 1L, 8L),
    list(2, 3, 4, "adaptive", 500, 8, "forked", 2L, 3L),
    list(NULL, 2, 1, "adaptive", 500, 15, "sequential", 1L, 2L))
  for (cs in cases) {
    p <- par(cs[[1]], cs[[2]], cs[[3]], NULL, cs[[4]], cs[[5]], avail = cs[[6]])
    expect_identical(list(p$backend, p$cores, p$threads), cs[7:9],
                     info = deparse(cs[1:6]))
  }
  # More threads than the CPUs allow is told, not changed.
  expect_warning(p <- par(4, 4, 4, NULL, "adaptive", 500, avail = 8),
                 "4 chain\\(s\\) at once x threads = 16 threads, more than the 8 CPU\\(s\\)")
  expect_identical(p$threads, 4L)
  # availableCores() by default, which honours mc.cores and R CMD check.
  old <- options(mc.cores = 3L)
  on.exit(options(old))
  a <- as.integer(parallelly::availableCores())
  expect_lte(a, 3L)
  p <- par(NULL, NULL, 4, NULL, "adaptive", 60000)
  expect_identical(c(p$available, p$cores, p$threads),
                   c(a, a, max(1L, a %/% a)))
  options(old)
  withr_env <- Sys.getenv("_R_CHECK_LIMIT_CORES_", NA)
  Sys.setenv("_R_CHECK_LIMIT_CORES_" = "TRUE")
  on.exit(if (is.na(withr_env)) Sys.unsetenv("_R_CHECK_LIMIT_CORES_") else
    Sys.setenv("_R_CHECK_LIMIT_CORES_" = withr_env), add = TRUE)
  p <- par(NULL, NULL, 4, NULL, "adaptive", 500)
  expect_lte(p$cores, 2L)
  # On a cluster or under a future plan the nodes' CPUs are not known: one
  # thread, and the chains go there.
  cl <- structure(list(), class = c("SOCKcluster", "cluster"))
  expect_identical(par(NULL, NULL, 4, cl, "adaptive", 60000, avail = 8)[
    c("backend", "threads")], list(backend = "cluster", threads = 1L))
  expect_identical(par(NULL, NULL, 4, "future", "adaptive", 60000, avail = 8)[
    c("backend", "threads")], list(backend = "future", threads = 1L))
})

test_that("the layout chosen is kept in the fit and printed", {
  fit <- frontend_quick_fit()
  p <- fit$settings$parallel
  expect_identical(p$cores, min(2L, p$available))
  expect_identical(p$threads, 1L)  # 386 rows: too few for threads to pay
  expect_output(print(fit), "Chains: 2 chain\\(s\\) (forked over 2 cores|in sequence), 1 thread\\(s\\) each")
})

test_that("the window doubles until the chains' covariance has settled, as if its final length had been given", {
  set.seed(3)
  staged <- quick_converged(burnin = NULL)
  w <- staged$settings$burnin
  expect_true(w %in% c(1250L, 2500L, 5000L, 10000L))
  expect_identical(staged$settings$kept_from, w + 1L)
  # The epochs of a longer window end where the shorter one's did, so a
  # window that doubled gives the draws of that window given outright.
  given <- quick_converged(burnin = w)
  expect_identical(given$draws, staged$draws)
  expect_identical(given$settings$iteration, staged$settings$iteration)
  # a given thin thins the kept draws, not the window's, which size the
  # first round
  set.seed(3)
  thinned <- quick_converged(burnin = NULL, thin = 5)
  s <- thinned$settings
  expect_identical(nrow(thinned$draws[[1L]]),
                   length(seq(s$burnin + 1L, s$iteration, by = s$thin)))
})

test_that("the change of the covariance estimate is the random walk's suboptimality factor", {
  change <- curesampler:::adaptation_change
  S <- matrix(c(2, 0.5, 0.5, 1), 2)
  # the same shape at any scale is no change
  expect_equal(change(S, S), 1)
  expect_equal(change(S, 3 * S), 1)
  # eigenvalues 1 and 4 of before^-1 now: 2 (1 + 4) / (1 + 2)^2
  expect_equal(change(diag(2), diag(c(1, 4))), 10 / 9)
  # a parameter that never moved is left out; nothing to compare is Inf
  expect_equal(change(diag(c(1, 0, 1)), diag(c(1, 0, 4))), 10 / 9)
  expect_identical(change(NULL, S), Inf)
  expect_identical(change(matrix(c(1, 2, 2, 1), 2), S), Inf)
})

test_that("R-hat is computed only where the effective sample sizes leave it to decide", {
  set.seed(3)
  # an autocorrelated chain pair: its ESS fall well short of 400
  chain <- function() {
    m <- cbind(a = stats::filter(rnorm(300), 0.9, "recursive"), b = rnorm(300))
    unclass(m)
  }
  draws <- list(chain(), chain())
  full <- curesampler:::convergence_table(draws)
  short <- curesampler:::convergence_table(draws, rhat_from = 400)
  expect_true(all(is.na(short$rhat)))
  expect_identical(short[c("parameter", "ess_bulk", "ess_tail")],
                   full[c("parameter", "ess_bulk", "ess_tail")])
  w <- curesampler:::convergence_worst(short)
  expect_false(w$converged)
  expect_true(is.na(w$rhat))
  # an ESS the figures do meet: R-hat as in the full table
  met <- curesampler:::convergence_table(draws, rhat_from = 1)
  expect_identical(met, full)
  # without R-hat even figures that meet the ESS rule do not pass
  expect_false(curesampler:::convergence_worst(short, ess = 1)$converged)
})
