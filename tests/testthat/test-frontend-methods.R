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
  expect_error(as.matrix(fit, pars = "nope"), "'pars' names no parameter 'nope'")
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

test_that("pars and regex_pars select the union of the named and the matched", {
  fit <- methods_fit()
  all <- colnames(fit$draws[[1]])
  phi <- grep("^phi_bd\\[", all, value = TRUE)
  want <- c("pen_bd", "cure:age", phi[phi != "phi_bd[1]"])
  sel <- list(pars = c("pen_bd", "cure:age", "phi_bd[2]"),
              regex_pars = c("^phi_bd\\[[2-9]", "^phi_bd\\[1[0-9]"))
  m <- do.call(as.matrix, c(list(fit), sel))
  expect_identical(colnames(m), want)
  expect_identical(m, as.matrix(fit)[, want])
  a <- do.call(as.array, c(list(fit), sel))
  expect_identical(dimnames(a)$parameter, want)
  expect_identical(names(do.call(as.data.frame, c(list(fit), sel))), want)
  expect_identical(data.frame(fit, check.names = FALSE), as.data.frame(fit))
  expect_identical(posterior::variables(do.call(posterior::as_draws_df,
                                                c(list(fit), sel))), want)
  pi <- posterior_interval(fit, regex_pars = "^latent:")
  expect_identical(rownames(pi), grep("^latent:", all, value = TRUE))
  expect_identical(rownames(posterior_interval(fit, pars = "pen_bd",
                                               regex_pars = "^frailty")),
                   c("pen_bd", "frailty1", "frailty2"))
  cases <- list(
    list(quote(as.matrix(fit, pars = c("pen_bd", "age"))),
         "'pars' names no parameter 'age'; the fit's parameters are"),
    list(quote(as.array(fit, regex_pars = c("^pen", "^zeta"))),
         "'regex_pars' '^zeta' matches no parameter"),
    list(quote(as.data.frame(fit, regex_pars = "(")),
         "'regex_pars' '(' is not a valid regular expression"),
    list(quote(posterior_interval(fit, pars = 1)),
         "'pars' must be parameter names"),
    list(quote(posterior::as_draws_list(fit, pars = "nope")),
         "'pars' names no parameter 'nope'"),
    list(quote(summary(fit, level = 2)), "'level' must be below 1"),
    list(quote(summary(fit, all = "yes")), "'all' must be TRUE or FALSE"))
  for (cs in cases) {
    expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, info = deparse(cs[[1]]))
  }
})

test_that("every method refuses an argument that reaches its dots, by name", {
  fit <- methods_fit()
  cases <- list(
    list(quote(summary(fit, levle = 0.9)),
         "summary() has no argument 'levle'; its arguments are object, all, level and check"),
    list(quote(as.matrix(fit, prs = "pen_bd")), "as.matrix() has no argument 'prs'"),
    list(quote(as.array(fit, "pen_bd")), "as.array() has no argument unnamed \"pen_bd\""),
    list(quote(as.data.frame(fit, make.names = TRUE)),
         "as.data.frame() has no argument 'make.names'"),
    list(quote(coef(fit, pars = "pen_bd")), "coef() has no argument 'pars'; its arguments are object and all"),
    list(quote(vcov(fit, pars = "pen_bd")), "vcov() has no argument 'pars'"),
    list(quote(log_lik(fit, newdata = frontend_sim())), "log_lik() has no argument 'newdata'; it takes the fit alone"),
    list(quote(posterior_interval(fit, level = 0.5)), "posterior_interval() has no argument 'level'"),
    list(quote(print(fit, digts = 2)), "print() has no argument 'digts'; its arguments are x and digits"),
    list(quote(print(summary(fit), width = 40)), "print() has no argument 'width'"),
    list(quote(print(prior_summary(fit), 2)), "print() has no argument unnamed 2"),
    list(quote(nobs(fit, use.fallback = TRUE)), "nobs() has no argument 'use.fallback'"),
    list(quote(fitted(fit, type = "response")), "fitted() has no argument 'type'"),
    list(quote(residuals(fit, kind = "deviance")), "residuals() has no argument 'kind'; its arguments are object and type"),
    list(quote(prior_summary(fit, digits = 2)), "prior_summary() has no argument 'digits'"),
    list(quote(posterior::as_draws(fit, inc_warmup = TRUE)), "as_draws() has no argument 'inc_warmup'"),
    list(quote(posterior::as_draws_array(fit, 1)), "as_draws_array() has no argument unnamed 1"),
    list(quote(posterior::as_draws_df(fit, chains = 1)), "as_draws_df() has no argument 'chains'"),
    list(quote(posterior::as_draws_matrix(fit, chains = 1)), "as_draws_matrix() has no argument 'chains'"),
    list(quote(posterior::as_draws_list(fit, chains = 1)), "as_draws_list() has no argument 'chains'"),
    list(quote(coda::as.mcmc.list(fit, thin = 2)), "as.mcmc.list() has no argument 'thin'"),
    list(quote(rhat(fit, prs = "pen_bd")), "rhat() has no argument 'prs'"),
    list(quote(neff_ratio(fit, "pen_bd")), "neff_ratio() has no argument unnamed \"pen_bd\""))
  for (cs in cases) {
    expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, info = deparse(cs[[1]]))
  }
  expect_error(coef(fit, all = "yes"), "'all' must be TRUE or FALSE")
  expect_error(vcov(fit, all = NA), "'all' must be TRUE or FALSE")
  # what the methods do take still works
  expect_identical(colnames(summary(fit, level = 0.9)$table)[c(3, 5)],
                   c("5%", "95%"))
  expect_output(print(fit, digits = 2), "Posterior means")
})

test_that("rhat() and neff_ratio() give bayesplot each sampled parameter's figure", {
  fit <- methods_fit()
  all <- colnames(fit$draws[[1]])
  a <- as.array(fit)
  r <- rhat(fit)
  n <- neff_ratio(fit)
  expect_identical(names(r), all)
  expect_identical(names(n), all)
  j <- "cure:age"
  expect_identical(r[[j]], posterior::rhat(a[, , j]))
  expect_identical(n[[j]], posterior::ess_bulk(a[, , j]) / (2 * dim(a)[1]))
  expect_identical(rhat(fit, regex_pars = "^frailty"), r[c("frailty1", "frailty2")])
  # a parameter whose draws never move has neither figure
  stuck <- fit
  stuck$draws <- lapply(stuck$draws, function(d) {
    d[, "pen_bd"] <- 1
    d
  })
  expect_identical(unname(c(rhat(stuck)[["pen_bd"]], neff_ratio(stuck)[["pen_bd"]])),
                   c(NA_real_, NA_real_))
  expect_s3_class(bayesplot::mcmc_rhat(rhat(fit)), "ggplot")
  expect_s3_class(bayesplot::mcmc_neff(neff_ratio(fit)), "ggplot")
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
