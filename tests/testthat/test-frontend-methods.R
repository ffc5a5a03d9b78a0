# The fit with the tools Bayesian modellers use: draws in posterior's and
# base R's formats, the pointwise log-likelihood and loo, residuals, priors.

methods_fit <- local({
  fit <- NULL
  function() {
    if (is.null(fit)) {
      set.seed(21)
      fit <<- frontend_quick_fit()
    }
    fit
  }
})

test_that("the draws come as matrices, arrays, data frames and draws objects", {
  fit <- methods_fit()
  n <- nrow(fit$draws[[1]])
  p <- ncol(fit$draws[[1]])
  m <- as.matrix(fit)
  expect_identical(dim(m), c(2L * n, p))
  expect_identical(m[n + 1, ], fit$draws[[2]][1, ])
  a <- as.array(fit)
  expect_identical(dim(a), c(n, 2L, p))
  expect_identical(a[3, 2, "frailty1"], fit$draws[[2]][[3, "frailty1"]])
  df <- as.data.frame(fit, pars = c("frailty1", "cure:age"))
  expect_s3_class(df, "data.frame")
  expect_identical(names(df), c("frailty1", "cure:age"))
  expect_error(as.matrix(fit, pars = "nope"), "'pars' must name parameters")
  for (f in list(posterior::as_draws, posterior::as_draws_array,
                 posterior::as_draws_df, posterior::as_draws_matrix,
                 posterior::as_draws_list)) {
    dr <- f(fit)
    expect_true(posterior::is_draws(dr))
    expect_identical(posterior::nchains(dr), 2L)
    expect_identical(posterior::ndraws(dr), 2L * n)
  }
  s <- posterior::summarise_draws(posterior::as_draws(fit, pars = "frailty1"))
  expect_equal(as.numeric(s$mean), mean(m[, "frailty1"]))
  pi <- posterior_interval(fit, prob = 0.8)
  expect_identical(colnames(pi), c("10%", "90%"))
  expect_equal(unname(pi["cure:age", ]),
               unname(stats::quantile(m[, "cure:age"], c(0.1, 0.9))))
})

test_that("log_lik has a column per subject whose sum with the priors is the log-posterior", {
  fit <- methods_fit()
  ll <- log_lik(fit)
  expect_identical(dim(ll), c(2L * nrow(fit$draws[[1]]), 300L))
  expect_identical(nobs(fit), 300L)
  expect_identical(colnames(ll)[1:3], as.character(fit$subject_ids[1:3]))
  d <- as.matrix(fit)
  lp <- curesampler:::log_posterior_draws(fit$layout, d)
  L <- fit$layout
  pen <- matrix(L$penalty_bd, L$rank_penalty)
  prior <- apply(d, 1L, function(r) {
    phi <- r[fit$names$phi]
    -0.5 * r[["pen_bd"]] * sum(phi * (pen %*% phi)) -
      sum(r[c(fit$names$beta, fit$names$lambda)]^2) / (2 * L$sd_cov^2) -
      sum(r[c("frailty1", "frailty2")]^2) / (2 * L$sd_frailty^2)
  })
  expect_equal(rowSums(ll) + prior, lp, tolerance = 1e-10)
  # A censored subject's term is its log survival: minus its fitted
  # cumulative intensity.
  censored <- which(fit$subject_events == 0)
  expect_equal(fitted(fit)[censored], -colMeans(ll)[censored],
               tolerance = 1e-12)
  r <- residuals(fit)
  expect_equal(r, fit$subject_events - fitted(fit))
  expect_true(all(fitted(fit) >= 0) && all(r <= 1))
  dev <- residuals(fit, type = "deviance")
  expect_identical(sign(dev), sign(r))
})

test_that("loo, waic and loo_compare work on fits", {
  fit <- methods_fit()
  l1 <- suppressWarnings(loo(fit))
  expect_s3_class(l1, "psis_loo")
  expect_identical(nrow(l1$pointwise), 300L)
  w <- suppressWarnings(waic(fit))
  expect_s3_class(w, "waic")
  set.seed(22)
  fewer <- short_run(cure_mcmc(survival::Surv(start, stop, event) ~ age,
                               cure = ~ age + stage, data = frontend_sim(),
                               id = id, chains = 2, iter = 300, burnin = 100,
                               thin = 2, nbins = 500, verbose = FALSE))
  cmp <- loo_compare(l1, suppressWarnings(loo(fewer)))
  expect_identical(nrow(cmp), 2L)
})

test_that("the priors are stated by prior_summary() and in the summary", {
  fit <- methods_fit()
  p <- prior_summary(fit)
  out <- capture.output(print(p))
  expect_match(out[1], "N\\(0, 10\\^2\\) each \\(5 of them\\)")
  expect_match(out[2], "frailty1, frailty2: N\\(0, 3\\^2\\)")
  expect_match(out[4], "nu_bd = 1")
  expect_match(out[5], "adelta_bd = 1, bdelta_bd = 1")
  expect_output(print(summary(fit)), "Priors:\n  Cure and latent-time")
})
