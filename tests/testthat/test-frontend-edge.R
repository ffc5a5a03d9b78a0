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
    fit <- cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
                     cure = ~ age + stage, data = d, id = id, chains = 2,
                     iter = 60, burnin = 10, thin = 5, nbins = 100,
                     sampler = "blockwise", pilot = 0,
                     verbose = FALSE, proposal = small,
                     init = list(beta = c(705, 0, 0),
                                 phi_bd = rep(-705, 13))),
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
