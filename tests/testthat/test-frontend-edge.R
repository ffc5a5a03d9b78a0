# Starting values the chains cannot move from, and chains that reach the
# numerical edge of the model, are reported instead of returned as a fit.

test_that("starting values with a log-posterior that is not finite are refused", {
  d <- frontend_sim()
  expect_error(
    cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
              cure = ~ age + stage, data = d, id = id, chains = 1, iter = 20,
              burnin = 5, pilot = 0, nbins = 100, verbose = FALSE,
              init = list(phi_bd = rep(800, 13))),
    "log-posterior is not finite \\(NaN\\) at the starting values given in 'init'")
})

test_that("the edge check finds linear predictors beyond 700 and names what carries them", {
  m <- cbind(1, c(-2, 0, 3))
  B <- rbind(c(0, 1), c(699, 0.4), c(699, -1), c(1, 233.4), c(NaN, 0))
  colnames(B) <- c("a", "b")
  hit <- curesampler:::edge_rows(m, B)
  # rows 2 (699 + 1.2) and 3 (699 + 2) pass 700, row 4 (1 + 700.2) too;
  # row 5 is not a number
  expect_identical(hit$draws, 2:5)
  expect_identical(hit$parameters, c("a", "b"))
  expect_identical(curesampler:::edge_rows(m, B[1, , drop = FALSE])$draws,
                   integer())
  # the rows of a list of matrices are read as stacked, without rbind()
  parts <- list(m[1:2, , drop = FALSE], m[0, , drop = FALSE],
                m[3, , drop = FALSE])
  expect_identical(curesampler:::edge_rows(parts, B), hit)
  expect_identical(curesampler:::edge_rows(parts[1:2], B)$draws, c(3L, 5L))
  # the column bound is max(abs()), NaN where a column is not all numbers
  a <- cbind(c(-3, 2), c(0, NA), c(-1, -5), c(NaN, 1))
  expect_identical(.Call(curesampler:::C_col_abs_max_call, a),
                   c(3, NaN, 5, NaN))
  expect_identical(curesampler:::edge_names(sprintf("phi_bd[%d]", 2:9)),
                   "phi_bd[2..9]")
})

test_that("a chain held at the edge is reported by cure_mcmc(), print() and summary()", {
  d <- frontend_sim()
  set.seed(1)
  small <- list(sigma_phi_bd = diag(13), sigma_beta = diag(3),
                sigma_lambda = diag(2), sd_phi_bd = 1e-3, sd_beta = 1e-3,
                sd_lambda = 1e-3)
  expect_warning(
    fit <- short_run(cure_mcmc(survival::Surv(start, stop, event) ~
                                 age + treat, cure = ~ age + stage, data = d,
                               id = id, chains = 2,
                               iter = 60, burnin = 10, thin = 5, nbins = 100,
                               sampler = "blockwise", pilot = 0,
                               verbose = FALSE, proposal = small,
                               init = list(beta = c(705, 0, 0),
                                           phi_bd = rep(-705, 13)))),
    "chain 1: cure linear predictor at 10 kept draw\\(s\\) \\(cure:\\(Intercept\\)\\)")
  expect_identical(fit$edge$part, rep(c("cure linear predictor",
                                        "log baseline hazard"), 2))
  expect_identical(fit$edge$parameters[2], "phi_bd[1..13]")
  expect_output(print(fit), "chain\\(s\\) 1, 2 ran away to the numerical edge")
  expect_output(print(summary(fit)), "these draws are not a fit")
  # A fit away from the edge has nothing to report.
  set.seed(2)
  ok <- frontend_quick_fit()
  expect_identical(nrow(ok$edge), 0L)
})

test_that("messages name the rows of the data the user gave, after dropped rows and a subset", {
  # Rows 1-3 subject 1, rows 4-7 subject 2 with a gap at row 6.
  d <- data.frame(id = c(1, 1, 1, 2, 2, 2, 2),
                  start = c(0, 1, 2, 0, 1, 2.5, 3),
                  stop = c(1, 2, 3, 1, 2, 3, 4),
                  event = c(0, 0, 1, 0, 0, 0, 1), z = 0, x = 1)
  d$z[2] <- NA  # subject 1 dropped by na.omit
  expect_error(suppressMessages(fit_rows(d)), "^row 6 of 'data' \\(id 2\\): gap")
  d$z[2] <- 0
  expect_error(fit_rows(d, subset = d$id == 2), "^row 6 of 'data' \\(id 2\\): gap")
  d$z[5] <- NA
  expect_error(fit_rows(d, subset = d$id == 2, na.action = na.fail),
               "missing values in latent-time covariate z \\(row 5\\)")
  # Without an id every row is a subject: the message says so.
  d$z[5] <- 0
  expect_error(cure_mcmc(survival::Surv(start, stop, event) ~ z, data = d,
                         chains = 1, iter = 10, verbose = FALSE),
               "row 2 of 'data'.*delayed entry.*without 'id' every row is a subject")
})

test_that("ids that print alike keep names of their own", {
  d <- frontend_rows()
  d$id <- c(0.3, 0.3, 0.3, 0.1 + 0.2)
  fit <- fit_rows(d)
  nm <- list(names(fitted(fit)), names(residuals(fit)), colnames(log_lik(fit)))
  for (n in nm) {
    expect_identical(anyDuplicated(n), 0L)
    expect_identical(n, c("0.29999999999999999", "0.30000000000000004"))
  }
  expect_identical(curesampler:::id_labels(c(1, 1 + 2^-52, 2)),
                   c("1", "1.0000000000000002", "2"))
  expect_identical(curesampler:::id_labels(c("a", "b")), c("a", "b"))
})

test_that("settings that cannot work are refused before the chains run", {
  d <- frontend_rows()
  expect_error(fit_rows(d, ndx = 5000), "'ndx' must be at most 200")
  one <- fit_rows(d, iter = 2, burnin = 1)
  expect_error(loo(one), "loo\\(\\) needs at least 4 kept draws per chain")
  expect_error(waic(one), "waic\\(\\) needs at least 2 kept draws")
})

test_that("the thread warning counts the CPUs the process may use, not the machine's", {
  skip_if(!nzchar(Sys.which("taskset")), "no taskset")
  skip_on_os("windows")
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "suppressPackageStartupMessages(library(curesampler))",
    "d <- curesim[curesim$id <= 30, ]",
    "w <- tryCatch({",
    "  cure_mcmc(Surv(start, stop, event) ~ age, cure = ~ age, data = d,",
    "            id = id, chains = 1, iter = 10, burnin = 5, threads = 2,",
    "            verbose = FALSE, cure_threshold = Inf)",
    "  'no warning'",
    "}, warning = function(w) conditionMessage(w))",
    "cat(w)"), script)
  out <- system2("taskset", c("-c", "0", file.path(R.home("bin"), "Rscript"),
                              script), stdout = TRUE, stderr = TRUE,
                 env = paste0("R_LIBS=", paste(.libPaths(), collapse = ":")))
  expect_match(paste(out, collapse = " "), "more than the 1 CPU\\(s\\) this R process may use")
})

test_that("a time limit that would end inside the window stops the fit at once", {
  # On a clock 0.05 s on at each reading, the first two slices (100
  # sweeps, then 56 to the first epoch's end) show that a limit of 0.2 s
  # ends the first window of 1250 sweeps, with nothing kept: the fit stops
  # then, saying what the first round (at least twice the window) needs,
  # rather than at the limit.
  d <- frontend_sim()
  expect_error(
    with_run_clock(0.05, cure_mcmc(
      survival::Surv(start, stop, event) ~ age + treat, cure = ~ age + stage,
      data = d, id = id, chains = 1, max_time = 0.2, verbose = FALSE)),
    paste0("'max_time' = 0.2 s\\) would end the run during the adaptation ",
           "window, .* 0.893 ms a sweep the 1250 sweeps of the window take ",
           "about 1.1 s .* set it to 4 s or more"))
  # Slices: 100 sweeps to start, then about 5 s of them, within what the
  # budget leaves, never fewer than 100 nor more than the round has left.
  slice <- curesampler:::convergence_slice
  expect_identical(slice(5000L, 0L, 0), 100L)
  expect_identical(slice(50L, 0L, 0), 50L)
  expect_identical(slice(1e6L, 1000L, 2, NULL), 2500L)
  expect_identical(slice(1e6L, 1000L, 2, 3), 500L)
  expect_identical(slice(1e6L, 1000L, 2, 1), 100L)
  expect_identical(slice(300L, 1000L, 2, NULL), 300L)
  expect_identical(slice(1e6L, 1000L, 2, NULL, aim = 1), 500L)
})
