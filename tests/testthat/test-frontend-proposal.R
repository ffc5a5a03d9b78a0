# The proposal of the main run: from a pilot run's second half, made safe
# for the Cholesky factor, with the default where the pilot is unusable.

pilot_run <- function(first, second) {
  # A pilot of 2 x 200 sweeps with one sampled spline coefficient (and one
  # fixed at 10), one beta and one lambda.
  halves <- function() c(first(200), second(200))
  list(phi_bd = cbind(halves(), 10), beta = cbind(halves()),
       lambda = cbind(halves()), frailty1 = halves(), frailty2 = rep(0, 400),
       pen_bd = rep(1, 401), delta_bd = rep(1, 401))
}

test_that("the pilot's proposal comes from the second half of its draws", {
  set.seed(1)
  run <- pilot_run(function(n) rnorm(n, 50, 100), function(n) rnorm(n, 0, 1))
  start <- list(sigma_phi_bd = diag(7, 1), sigma_beta = diag(7, 1),
                sigma_lambda = diag(7, 1), sd_frailty1 = 0.3, sd_frailty2 = 0.3)
  p <- curesampler:::proposal_from_pilot(run, start, nse = 1L)
  second <- run$beta[201:400]
  expect_equal(drop(p$sigma_beta), var(second), tolerance = 1e-12)
  expect_equal(drop(p$sigma_phi_bd), var(run$phi_bd[201:400, 1]),
               tolerance = 1e-12)
  expect_equal(p$sd_frailty1, 2.38 * sd(run$frailty1[201:400]),
               tolerance = 1e-12)
  # A block that did not move keeps the default.
  expect_identical(p$sd_frailty2, 0.3)
  stuck <- run
  stuck$lambda[] <- 2
  expect_identical(curesampler:::proposal_from_pilot(stuck, start, 1L)$sigma_lambda,
                   start$sigma_lambda)
  # So does one whose draws are not numbers.
  stuck$lambda[300] <- NaN
  expect_identical(curesampler:::proposal_from_pilot(stuck, start, 1L)$sigma_lambda,
                   start$sigma_lambda)
})

test_that("a nearly singular covariance gets a ridge, an unusable one the fallback", {
  fallback <- diag(2)
  v <- c(1, 1) / sqrt(2)
  near <- 4 * tcrossprod(v) + 1e-12 * diag(2)
  S <- curesampler:::proposal_safe_covariance(near, fallback)
  ev <- eigen(S, symmetric = TRUE)$values
  expect_equal(1e6 * ev[2] / ev[1], 1, tolerance = 1e-6)
  expect_equal(ev[1], 4, tolerance = 1e-5)
  well <- matrix(c(2, 0.5, 0.5, 1), 2)
  expect_identical(curesampler:::proposal_safe_covariance(well, fallback), well)
  for (bad in list(matrix(0, 2, 2), matrix(NaN, 2, 2), -diag(2))) {
    expect_identical(curesampler:::proposal_safe_covariance(bad, fallback),
                     fallback)
  }
})
