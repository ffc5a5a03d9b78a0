# The chain driver, through .Fortran with R's own generator.

run_chain <- curesampler:::run_promtimectd
unifseed <- function(s) invisible(.Fortran(curesampler:::C_unifseed, as.integer(s)))

# Starting values, proposals and settings that fit `layout`.
chain_setup <- function(layout, iteration = 20, updatesd = 10,
                        n_splines_estimate = layout$nsplines_bd) {
  nb <- NCOL(layout$x) * !is.null(layout$x)
  nl <- NCOL(layout$w) * !is.null(layout$w)
  nse <- n_splines_estimate
  list(init = list(phi_bd = rep(0.1, layout$nsplines_bd), pen_bd = 1,
                   delta_bd = 0.5, frailty1 = -1, frailty2 = 0,
                   beta = rep(0, nb), lambda = rep(0, nl)),
       proposal = list(sigma_phi_bd = diag(nse), sigma_beta = diag(nb),
                       sigma_lambda = diag(nl), sd_phi_bd = 0.1,
                       sd_beta = 0.2, sd_lambda = 0.2, sd_frailty1 = 0.5,
                       sd_frailty2 = 0.5),
       settings = list(iteration = iteration, updatesd = updatesd,
                       n_splines_estimate = nse, nu_bd = 2, adelta_bd = 1,
                       bdelta_bd = 1, sd_cov = layout$sd_cov,
                       sd_frailty = layout$sd_frailty))
}
chain <- function(layout, setup = chain_setup(layout), seed = NULL,
                  reference = FALSE) {
  run_chain(layout, setup$init, setup$proposal, setup$settings, seed = seed,
            reference = reference)
}

# The 49 arguments by name, outputs pre-filled with -7 and sized as for
# `setup$settings$iteration` sweeps; for calling .Fortran directly.
fortran_args <- function(layout, setup, fill = -7) {
  curesampler:::promtimectd_args(layout, setup$init, setup$proposal,
                                 setup$settings, fill = fill)
}
fortran_chain <- function(args, routine = curesampler:::C_promtimectd) {
  do.call(.Fortran, c(list(routine), args, NAOK = TRUE))
}
outputs <- curesampler:::promtimectd_outputs

test_that("iteration = 0 writes the two starting entries and draws nothing", {
  set.seed(1)
  d <- fixture_layout()
  setup <- chain_setup(d, iteration = 0)
  args <- fortran_args(d, setup)
  # Room for more than the call may write: it must stay at entry 1.
  args$pen_bd <- c(-7, -7, -7)
  args$delta_bd <- c(-7, -7)
  unifseed(5)
  seed <- .Random.seed
  res <- fortran_chain(args)
  expect_identical(.Random.seed, seed)
  expect_identical(res$pen_bd, c(1, -7, -7))
  expect_identical(res$delta_bd, c(0.5, -7))
  expect_identical(res[setdiff(names(args), c("pen_bd", "delta_bd"))],
                   args[setdiff(names(args), c("pen_bd", "delta_bd"))])
  # The library's own stream did not move either.
  setup1 <- chain_setup(d, iteration = 5)
  after <- chain(d, setup1)
  set.seed(1)
  expect_identical(after, chain(d, setup1, seed = 5))
})

test_that("one sweep writes every output entry and no input", {
  set.seed(2)
  d <- fixture_layout()
  args <- fortran_args(d, chain_setup(d, iteration = 1))
  res <- fortran_chain(args)
  for (nm in outputs) {
    expect_false(any(res[[nm]] == -7), info = nm)
  }
  expect_length(res$pen_bd, 2)
  expect_identical(res$pen_bd[1], 1)
  expect_identical(res$delta_bd[1], 0.5)
  expect_true(all(res$accept %in% 0:1))
  expect_identical(res[setdiff(names(args), outputs)],
                   args[setdiff(names(args), outputs)])
})

test_that("a rejected block repeats the previous row and an accepted one moves", {
  set.seed(3)
  d <- curesampler:::sim_layout(n = 40, nan_begin = FALSE)
  setup <- chain_setup(d, iteration = 60, updatesd = 30)
  res <- chain(d, setup, seed = 3)
  i <- setup$init
  rows <- list(phi_bd = rbind(i$phi_bd, res$phi_bd),
               beta = rbind(i$beta, res$beta),
               lambda = rbind(i$lambda, res$lambda),
               frailty1 = cbind(c(i$frailty1, res$frailty1)),
               frailty2 = cbind(c(i$frailty2, res$frailty2)))
  for (b in seq_along(rows)) {
    m <- rows[[b]]
    acc <- res$accept[, b]
    expect_true(any(acc == 0) && any(acc == 1), info = names(rows)[b])
    same <- vapply(seq_len(60), function(r) identical(m[r + 1, ], m[r, ]),
                   logical(1))
    expect_identical(same, acc == 0, info = names(rows)[b])
  }
})

test_that("fixed coefficients keep their start until block 1 first accepts, then 10", {
  set.seed(4)
  d <- curesampler:::sim_layout(n = 30, nsplines_bd = 5, rank_penalty = 3, nan_begin = FALSE)
  # The fixed coefficients' basis columns are 0, as beyond the data range,
  # so their value does not move the log-posterior.
  d$sb_bd[, 4:5] <- 0
  d$sbm_bd[, 4:5] <- 0
  setup <- chain_setup(d, iteration = 80, updatesd = 0, n_splines_estimate = 3)
  setup$init$phi_bd <- c(0.1, 0.1, 0.1, 0.3, -2)
  setup$proposal$sd_phi_bd <- 1.5  # mostly rejected: a late first acceptance
  res <- chain(d, setup, seed = 44)
  first <- which(res$accept[, 1] == 1)[1]
  expect_true(!is.na(first) && first > 1)
  fixed <- res$phi_bd[, 4:5]
  expect_identical(fixed[seq_len(first - 1), , drop = FALSE],
                   matrix(c(0.3, -2), first - 1, 2, byrow = TRUE))
  expect_true(all(fixed[first:80, ] == 10))
})

test_that("empty beta and lambda blocks still run and accept", {
  set.seed(5)
  d <- curesampler:::sim_layout(n = 20, nan_begin = FALSE)
  for (empty in c("x", "w")) {
    e <- d
    e[empty] <- list(NULL)
    setup <- chain_setup(e, iteration = 30)
    res <- chain(e, setup, seed = 5)
    b <- if (empty == "x") 2 else 3
    expect_identical(res$accept[, b], rep(1L, 30), info = empty)
    expect_identical(dim(res[[if (empty == "x") "beta" else "lambda"]]),
                     c(30L, 0L))
    expect_true(all(res$accept[, -b] %in% 0:1))
  }
})

test_that("normals for phi, gamma for pen_bd then delta_bd, normals for beta, lambda and the frailties", {
  d <- fixture_layout()
  d$rank_penalty <- 0L
  d$penalty_bd <- double()
  setup <- chain_setup(d, iteration = 1)
  nu <- setup$settings$nu_bd
  set.seed(77)
  res <- chain(d, setup)
  after <- .Random.seed
  set.seed(77)
  rnorm(d$nsplines_bd)
  pen <- rgamma(1, shape = nu / 2, rate = (nu + setup$init$delta_bd) / 2)
  delta <- rgamma(1, shape = 0.5 * nu + setup$settings$adelta_bd,
                  rate = nu * pen * 0.5 + setup$settings$bdelta_bd)
  rnorm(length(setup$init$beta))
  rnorm(length(setup$init$lambda))
  rnorm(1)
  rnorm(1)
  expect_identical(res$pen_bd[2], pen)
  expect_identical(res$delta_bd[2], delta)
  expect_identical(after, .Random.seed)
})

test_that("set.seed() and the uniform seed reproduce a chain bit for bit", {
  d <- curesampler:::sim_layout(n = 25, nan_begin = FALSE)
  setup <- chain_setup(d, iteration = 40)
  set.seed(9)
  a <- chain(d, setup, seed = 123)
  set.seed(9)
  b <- chain(d, setup, seed = 123)
  expect_identical(a, b)
  set.seed(9)
  c1 <- chain(d, setup)
  set.seed(9)
  c2 <- chain(d, setup)
  # Same host seed, but the acceptance uniforms continue their stream.
  expect_false(identical(c1$accept, c2$accept) && identical(c1$phi_bd, c2$phi_bd))
})

test_that("the reference driver gives the same chain bit for bit", {
  layouts <- list(curesampler:::sim_layout(n = 30, nan_begin = FALSE), fixture_layout(),
                  curesampler:::sim_layout(n = 15, nbeta = 0, nlambda = 1, rank_penalty = 0,
                             nan_begin = FALSE))
  layouts[[3]]$x <- NULL
  for (k in seq_along(layouts)) {
    d <- layouts[[k]]
    setup <- chain_setup(d, iteration = 50, updatesd = 25,
                         n_splines_estimate = d$nsplines_bd - (k == 2))
    set.seed(k)
    a <- chain(d, setup, seed = k)
    set.seed(k)
    b <- chain(d, setup, seed = k, reference = TRUE)
    expect_identical(a, b, info = k)
  }
  # begin values of -3.5 and NaN, as a host may pass them.
  d <- curesampler:::sim_layout(n = 30)
  args <- fortran_args(d, chain_setup(d, iteration = 50, updatesd = 25))
  runs <- lapply(list(curesampler:::C_promtimectd,
                   curesampler:::C_promtimectd_reference), function(routine) {
    set.seed(8)
    unifseed(8)
    fortran_chain(args, routine)[outputs]
  })
  expect_identical(runs[[1]], runs[[2]])
})

test_that("the .Call path gives the exported routine's chain bit for bit and writes no argument", {
  d <- curesampler:::sim_layout(n = 30, nan_begin = FALSE)
  setup <- chain_setup(d, iteration = 40, updatesd = 20)
  args <- fortran_args(d, setup)
  kept <- unserialize(serialize(args, NULL))
  set.seed(3)
  unifseed(3)
  via_fortran <- fortran_chain(args)[outputs]
  for (reference in c(FALSE, TRUE)) {
    set.seed(3)
    unifseed(3)
    via_call <- .Call(curesampler:::C_promtimectd_call, args, reference)
    expect_identical(via_call[outputs], via_fortran, info = reference)
  }
  expect_identical(args, kept)
  args$sb_bd <- as.integer(args$sb_bd)
  expect_error(.Call(curesampler:::C_promtimectd_call, args, FALSE),
               "'sb_bd' must be of type double")
  expect_error(.Call(curesampler:::C_promtimectd_call, args[-1], FALSE),
               "iteration")
})

test_that("the chain recovers the parameters of data simulated from the model", {
  set.seed(2024)
  phi <- c(0.3, 0)
  beta <- c(0, 0.6)
  lambda <- c(0.7, -0.5)
  d <- sim_cure_data(n = 300, beta = beta, lambda = lambda, phi = phi,
                     frailty_var = 1)
  setup <- chain_setup(d, iteration = 4000, updatesd = 2000)
  setup$init$phi_bd <- c(0, 0)
  setup$proposal$sigma_phi_bd <- matrix(c(0.04, -0.01, -0.01, 0.005), 2)
  setup$proposal$sigma_beta <- diag(c(0.03, 0.02))
  setup$proposal$sigma_lambda <- diag(c(0.03, 0.03))
  setup$proposal$sd_phi_bd <- setup$proposal$sd_beta <-
    setup$proposal$sd_lambda <- 1
  res <- chain(d, setup, seed = 2024)
  keep <- 2001:4000
  draws <- cbind(res$phi_bd[keep, ], res$beta[keep, ], res$lambda[keep, ],
                 res$frailty1[keep], res$frailty2[keep])
  # frailty1 = log 1 and frailty2 = 0 for an inverse Gaussian frailty of
  # variance 1.
  z <- (colMeans(draws) - c(phi, beta, lambda, 0, 0)) / apply(draws, 2, sd)
  expect_true(all(abs(z) < 3), info = paste(round(z, 2), collapse = " "))
  # During adaptation the acceptance rates approach their targets.
  adapt <- colMeans(res$accept[501:2000, ])
  expect_true(all(adapt[1:3] > 0.13 & adapt[1:3] < 0.35),
              info = paste(round(adapt, 3), collapse = " "))
  expect_true(all(adapt[4:5] > 0.3 & adapt[4:5] < 0.6),
              info = paste(round(adapt, 3), collapse = " "))
})

test_that("bad inputs are refused before anything is drawn or written", {
  d <- fixture_layout()
  setup <- chain_setup(d, iteration = 3)
  good <- fortran_args(d, setup)
  set <- function(...) modifyList(good, list(...))
  not_pd <- matrix(c(1, 2, 2, 1), 2)
  cases <- list(
    "negative iteration" = list(set(iteration = -1L), "iteration = -1"),
    "negative n_splines_estimate" = list(set(n_splines_estimate = -1L),
                                         "n_splines_estimate = -1"),
    "negative number_of_subject" = list(set(number_of_subject = -1L),
                                        "number_of_subject = -1"),
    "negative number_of_record_cox" = list(set(number_of_record_cox = -1L),
                                           "number_of_record_cox = -1"),
    "negative number_of_record_theta" = list(set(number_of_record_theta = -1L),
                                             "number_of_record_theta = -1"),
    "negative nsplines_bd" = list(set(nsplines_bd = -1L), "nsplines_bd = -1"),
    "negative rank_penalty" = list(set(rank_penalty = -1L), "rank_penalty = -1"),
    "negative nbeta" = list(set(nbeta = -1L), "nbeta = -1"),
    "negative nlambda" = list(set(nlambda = -1L), "nlambda = -1"),
    "n_splines_estimate > nsplines_bd" = list(
      set(n_splines_estimate = 3L, sigma_phi_bd = as.double(diag(3))),
      "n_splines_estimate = 3 exceeds nsplines_bd = 2"),
    "rank_penalty > nsplines_bd" = list(
      set(rank_penalty = 3L, penalty_bd = as.double(diag(3))),
      "rank_penalty = 3 exceeds nsplines_bd = 2"),
    "sigma_phi_bd not positive definite" = list(
      set(sigma_phi_bd = as.double(not_pd)), "sigma_phi_bd is not positive definite"),
    "sigma_beta not positive definite" = list(
      set(sigma_beta = -1), "sigma_beta is not positive definite"),
    "sigma_lambda not positive definite" = list(
      set(sigma_lambda = as.double(not_pd)), "sigma_lambda is not positive definite"))
  for (nm in names(broken_layouts())) {
    b <- broken_layouts()[[nm]]$layout
    cases[[paste("layout:", nm)]] <- list(
      fortran_args(b, chain_setup(b, iteration = 3)),
      broken_layouts()[[nm]]$c_msg)
  }
  setup5 <- chain_setup(d, iteration = 5)
  set.seed(10)
  ref <- chain(d, setup5, seed = 8)
  for (nm in names(cases)) {
    set.seed(10)
    unifseed(8)
    expect_error(fortran_chain(cases[[nm]][[1]]),
                 paste0("^promtimectd: .*", cases[[nm]][[2]]), info = nm)
    expect_error(fortran_chain(cases[[nm]][[1]],
                               curesampler:::C_promtimectd_reference),
                 "^promtimectd: ", info = nm)
    # Neither generator moved: the chain after the refusal is the chain.
    expect_identical(chain(d, setup5), ref, info = nm)
  }
})
