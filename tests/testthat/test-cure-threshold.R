# The cure threshold (anyone event-free at T is cured, F(T) = 1) and the
# model without a frailty: exact in the compiled evaluation, refused where
# they cannot hold, and what they do to fits of simulated and real data.

# One row per subject from the promotion-time model without frailty: a
# Poisson(theta) number of latent causes, each exponential with rate 1, so
# that F is all but 1 by t = 6; censored uniformly on (4, 10). The cure
# probability is exp(-theta).
sim_plateau <- function(n, b0 = 0.2, b1 = -0.8) {
  g <- stats::rbinom(n, 1, 0.5)
  theta <- exp(b0 + b1 * g)
  causes <- stats::rpois(n, theta)
  latent <- ifelse(causes > 0, stats::rexp(n, pmax(causes, 1)), Inf)
  cens <- stats::runif(n, 4, 10)
  data.frame(time = pmin(latent, cens), status = as.numeric(latent <= cens),
             g = g)
}

plateau_fit <- function(d, ...) {
  args <- list(chains = 2, iter = 8000, burnin = 3000, cores = 2,
               verbose = FALSE)
  extra <- list(...)
  args[names(extra)] <- extra
  suppressWarnings(do.call(cure_mcmc, c(list(survival::Surv(time, status) ~ 1,
                                             cure = ~ g, data = d), args)))
}

test_that("beyond the threshold F is exactly 1, whatever the scale of time and the latent predictor", {
  # Subject 1 censored beyond T (the cured bin 3), subject 2 an event
  # within it. Without a frailty and with an intercept alone, subject 1's
  # term is -theta to the last bit: -exp(b).
  d <- list(number_of_subject = 2, number_of_record_theta = 2,
            number_of_record_cox = 3, number_of_measurement_psubject = c(2, 1),
            event = c(0, 0, 1), begin = c(0, 1, 0), nsplines_bd = 1,
            rank_penalty = 0, sb_bd = matrix(1, 3, 1), sbm_bd = matrix(1, 3, 1),
            nbins = 3, width = 1, upto = c(1, 3, 2), penalty_bd = double(),
            x = matrix(1, 2, 1), w = matrix(c(1, 1, 0)), sd_cov = 10,
            sd_frailty = 3, cured_bin = 3L)
  for (wl in c(-1000, -30, 0, 30, 700)) {
    for (width in c(1e-3, 1, 1e3)) {
      d$width <- width
      s <- list(phi_bd = -log(width), pen_bd = 1, frailty1 = 0, frailty2 = 0,
                beta = 0.7, lambda = wl)
      v <- ll_eval(d, s, frailty = FALSE)
      expect_identical(v[[2]][1, 1], -exp(0.7))
      expect_true(is.finite(v[[1]]))
    }
  }
  # With the frailty, the term is log L(theta) of the model.
  s$frailty1 <- 0.4
  s$frailty2 <- -0.3
  r1 <- exp(0.4)
  r2 <- stats::plogis(-0.3)
  expect_equal(ll_eval(d, s)[[2]][1, 1],
               r2 / (r1 * (1 - r2)) * (1 - (1 + r1 * exp(0.7) / r2)^(1 - r2)),
               tolerance = 1e-14)
})

test_that("the log-posterior agrees with an exact log-space oracle at large latent predictors, with and without the threshold", {
  set.seed(20261224)
  worst <- 0
  for (rep in 1:30) {
    d <- cured_layout(6)
    if (rep %% 3 == 0) d$cured_bin <- 0L
    d$w[, 1] <- stats::runif(nrow(d$w), -1, 1)
    s <- sim_state(d)
    # |w'lambda| up to about 300: hazards from e^-300 to e^300
    s$lambda[1] <- stats::runif(1, -300, 300)
    for (fr in c(TRUE, FALSE)) {
      # without a frailty its parameters are held at 0
      if (!fr) s$frailty1 <- s$frailty2 <- 0
      v <- ll_eval(d, s, fr)[[1]]
      ref <- ref_log_posterior(d, s, frailty = fr)
      expect_true(is.finite(v))
      worst <- max(worst, abs(v - ref) / abs(ref))
    }
  }
  expect_lt(worst, 1e-12)
  # heart at an ordinary state with a large latent predictor (latent:age =
  # -0.3, age centred at 48): its events' log densities lie far below the
  # log of the smallest double, and count in full.
  h <- real_heart_layout()
  data <- h$data
  start <- h$start
  s <- list(phi_bd = start$phi_bd, pen_bd = 1, frailty1 = 0, frailty2 = 0,
            beta = start$beta, lambda = c(0, -0.3, 0))
  v <- log_posterior(data, s)
  expect_lt(v, -5e4)
  expect_equal(v, unname(ref_log_posterior(data, s)), tolerance = 1e-12)
})

test_that("the adaptive driver scores a thresholded model as the full evaluation does", {
  set.seed(3)
  d <- cured_layout(40, from = 24L)
  d$w[, 1] <- stats::runif(nrow(d$w), -1, 1)
  for (fr in c(TRUE, FALSE)) {
    ll <- curesampler:::layout_list(d, d$sd_cov, d$sd_frailty, fr)
    nse <- d$nsplines_bd
    start <- list(phi_bd = rep(-1, nse), pen_bd = 1, delta_bd = 1,
                  frailty1 = 0, frailty2 = 0, beta = c(0, 0),
                  lambda = c(60, 0))
    prop <- list(sigma_phi_bd = diag(0.01, nse), sigma_beta = diag(0.01, 2),
                 sigma_lambda = diag(0.01, 2), sd_phi_bd = 0.5,
                 sd_beta = 0.5, sd_lambda = 0.5, sd_frailty1 = 0.3,
                 sd_frailty2 = 0.3)
    st <- curesampler:::adaptive_state(start, prop, nse, 5L, 0L, fr)
    set.seed(4)
    res <- curesampler:::run_adaptive(ll, st, list(
      sweeps = 60L, window = 30L, thin = 1L, keep_after = 0L,
      n_splines_estimate = nse, nu_bd = 1, adelta_bd = 1, bdelta_bd = 1,
      joint = TRUE))
    full <- curesampler:::log_posterior_draws(ll, res$draws)
    expect_equal(res$lp, full, tolerance = 1e-12)
    if (!fr) {
      # held at 0, never moved, and no columns of the draws
      expect_identical(c(res$state$frailty1, res$state$frailty2), c(0, 0))
      expect_equal(ncol(res$draws), nse + 2 + 2 + 2)
    }
  }
  # An event beyond the threshold has no density: refused.
  last <- cumsum(d$number_of_measurement_psubject)
  d$event[last[d$upto[last] >= 24L][1L]] <- 1
  expect_error(ll_eval(d, sim_state(d)), "lies beyond the cure threshold")
})

test_that("without a frailty the model is the limit of a vanishing variance", {
  set.seed(12)
  d <- cured_layout(100)
  s <- sim_state(d)
  s$frailty1 <- -60
  # less the frailty parameters' prior, which the model without one lacks
  with_frailty <- ll_eval(d, s)[[1]] +
    (60^2 + s$frailty2^2) / (2 * d$sd_frailty^2)
  s$frailty1 <- s$frailty2 <- 0
  expect_equal(ll_eval(d, s, frailty = FALSE)[[1]], with_frailty,
               tolerance = 1e-12)
})

test_that("the cure threshold is checked, defaulted and reported", {
  d <- frontend_rows()
  f <- function(...) {
    short_run(cure_mcmc(survival::Surv(start, stop, event) ~ z, cure = ~ x,
                        data = d, id = id, chains = 1, iter = 10, burnin = 5,
                        nbins = 8, verbose = FALSE, ...))
  }
  # The largest event time is 2; follow-up ends at 4.
  cases <- list(
    list(list(cure_threshold = 1.5), "must not be below the largest event time \\(2\\)"),
    list(list(cure_threshold = -1), "'cure_threshold' must be a single positive"),
    list(list(cure_threshold = c(2, 3)), "'cure_threshold' must be a single positive"),
    list(list(cure_threshold = NA), "'cure_threshold' must be a single positive"),
    # the ulp below the event, told apart from it
    list(list(cure_threshold = 2 * (1 - .Machine$double.eps)),
         "\\(1.9999999999999996\\) must not be below the largest event time \\(2\\)"),
    list(list(cure_threshold = 1e300), "'cure_threshold' \\(1e\\+300\\) is too large .* follow-up, which ends at 4"),
    list(list(cure_threshold = 3, sampler = "blockwise"), "needs sampler = \"adaptive\""),
    list(list(frailty = NA), "'frailty' must be TRUE or FALSE"),
    list(list(frailty = FALSE, sampler = "blockwise"), "'frailty' = FALSE needs sampler"))
  for (cs in cases) {
    expect_error(suppressMessages(do.call(f, cs[[1]])), cs[[2]],
                 info = deparse(cs[[1]]))
  }
  # what the sampler cannot take comes before the length of its run
  expect_error(cure_mcmc(survival::Surv(start, stop, event) ~ z, data = d,
                         id = id, sampler = "blockwise", cure_threshold = 5,
                         iter = 30),
               "'cure_threshold' = 5 needs sampler")
  expect_message(fit <- suppressWarnings(f(cure_threshold = 6)),
                 "beyond the end of follow-up \\(4\\).*constrains nothing")
  expect_identical(fit$design$threshold, 6)
  # By default the largest event time, with a warning on so few subjects
  # followed beyond it; none for the blockwise sampler.
  expect_warning(fit <- f(), "Only 1 subject was followed beyond")
  expect_identical(fit$design$threshold, 2)
  expect_identical(f(sampler = "blockwise", pilot = 0)$design$threshold, Inf)
  lines <- curesampler:::summary_cure_lines(summary(fit)$cure)
  expect_match(lines[1], "anyone event-free at time 2 is cured")
  expect_match(paste(lines, collapse = " "), "Maller-Zhou")
  expect_output(print(fit), "Cure threshold at time 2")
})

test_that("the frailty is fitted by default only where subjects have several theta records", {
  several <- frontend_rows()  # subject 1 has two theta records
  one <- several[several$start == 0 & !duplicated(several$id), ]
  one$id <- seq_len(nrow(one))
  has <- function(fit) all(c("frailty1", "frailty2") %in% colnames(fit$draws[[1]]))
  cases <- list(
    list(d = several, args = list(), frailty = TRUE, why = "several theta records"),
    list(d = one, args = list(), frailty = FALSE, why = "one theta record a subject"),
    list(d = one, args = list(frailty = TRUE), frailty = TRUE, why = "frailty = TRUE"),
    list(d = several, args = list(frailty = FALSE), frailty = FALSE, why = "frailty = FALSE"),
    list(d = one, args = list(sampler = "blockwise", pilot = 0), frailty = TRUE,
         why = "always has one"))
  for (cs in cases) {
    fit <- do.call(fit_rows, c(list(cs$d), cs$args))
    info <- paste(names(cs$args), cs$why)
    expect_identical(has(fit), cs$frailty, info = info)
    expect_identical(curesampler:::fit_has_frailty(fit), cs$frailty, info = info)
    line <- grep("^Model: ", capture.output(print(fit)), value = TRUE)
    expect_length(line, 1L)
    expect_match(line, if (cs$frailty) "power-variance frailty" else "no frailty",
                 info = info)
    expect_match(line, cs$why, fixed = TRUE, info = info)
    expect_output(print(summary(fit)), line, fixed = TRUE)
  }
})

test_that("predictions under a threshold reach the cure probability at it", {
  set.seed(31)
  d <- sim_plateau(300)
  fit <- plateau_fit(d, frailty = FALSE)
  nd <- data.frame(g = c(0, 1))
  expect_silent(p <- predict(fit, nd, type = "cure"))
  # F(T) = 1 and the survival at T is the cure probability: no columns
  # that would repeat them
  expect_named(p, c("id", "estimate", "lower", "upper", "tau"))
  expect_named(predict(fit, nd, type = "cure", probs = 0.5),
               c("id", "estimate", "lower", "upper", "q50", "tau"))
  expect_identical(p$tau, rep(fit$design$threshold, 2))
  s <- predict(fit, nd, type = "survival", times = c(1, 50))
  expect_equal(s$estimate[s$time == 50], p$estimate, tolerance = 1e-14)
  expect_true(all(s$estimate[s$time == 1] > p$estimate))
  # Without a frailty: no frailty parameter anywhere in the fit.
  for (nm in list(colnames(fit$draws[[1]]), names(coef(fit)),
                  rownames(summary(fit)$table), colnames(fit$accept))) {
    expect_false(any(grepl("frailty", nm)))
  }
  expect_identical(dim(log_lik(fit)), c(2000L, 300L))
  expect_output(print(prior_summary(fit)), "No frailty")
  # An unconstrained fit still refuses times beyond follow-up.
  free <- plateau_fit(d, cure_threshold = Inf, iter = 200, burnin = 100)
  expect_error(predict(free, nd, type = "survival", times = 50), "'times'")
  expect_true(all(c("surv_tau", "cdf_tau", "cdf_tau_upper") %in%
                    names(suppressWarnings(predict(free, nd, type = "cure")))))
})

test_that("a threshold identifies the cure fraction of simulated data", {
  set.seed(42)
  d <- sim_plateau(600)
  truth <- exp(-exp(0.2 + c(0, -0.8)))
  set.seed(5)
  fit <- plateau_fit(d)
  set.seed(5)
  free <- plateau_fit(d, cure_threshold = Inf)
  p <- predict(fit, data.frame(g = c(0, 1)), type = "cure")
  expect_true(all(p$lower < truth & truth < p$upper))
  sd_int <- function(f) stats::sd(do.call(rbind, f$draws)[, "cure:(Intercept)"])
  expect_lt(sd_int(fit), sd_int(free) / 3)
})

test_that("the scale of time does not change the fit", {
  set.seed(42)
  d <- sim_plateau(300)
  for (th in list(NULL, Inf)) {
    fits <- lapply(c(1, 1e-3, 1e3), function(k) {
      dk <- d
      dk$time <- d$time * k
      set.seed(6)
      plateau_fit(dk, cure_threshold = if (is.null(th)) NULL else th * k,
                  iter = 3000, burnin = 1000, frailty = TRUE)
    })
    pick <- function(f) {
      dr <- do.call(rbind, f$draws)
      dr[, c(f$names$beta, "frailty1", "frailty2")]
    }
    cure <- function(f) {
      suppressWarnings(predict(f, data.frame(g = c(0, 1)), type = "cure"))
    }
    # F(tau) is reported without a threshold only
    cols <- if (is.null(th)) "estimate" else c("estimate", "cdf_tau")
    # The chains coincide up to rounding, which no accept decision feels.
    for (k in 2:3) {
      expect_equal(pick(fits[[k]]), pick(fits[[1]]), tolerance = 1e-6)
      expect_equal(cure(fits[[k]])[cols], cure(fits[[1]])[cols],
                   tolerance = 1e-6)
    }
  }
})

test_that("on colon recurrence the cure fraction meets the Kaplan-Meier plateau", {
  col <- subset(survival::colon, etype == 1)
  set.seed(3)
  fit <- short_run(cure_mcmc(survival::Surv(time, status) ~ rx, cure = ~ rx,
                             data = col, chains = 2, iter = 12000,
                             burnin = 4000, cores = 2, verbose = FALSE))
  expect_identical(fit$design$threshold, 2695)
  cu <- summary(fit)$cure
  expect_equal(unname(cu$km[["estimate"]]), 0.480, tolerance = 0.001 / 0.48)
  expect_lt(abs(cu$fraction[["estimate"]] - cu$km[["estimate"]]), 0.02)
  p <- predict(fit, data.frame(rx = levels(col$rx)), type = "cure")
  km <- vapply(levels(col$rx), function(r) {
    o <- col[col$rx == r, ]
    curesampler:::km_at(o$time, o$status, 2695)[["estimate"]]
  }, double(1))
  expect_true(all(abs(p$estimate - km) < 0.05))
})

test_that("without a frailty, a cure-only fit of veteran has coxph's coefficients", {
  vet <- survival::veteran
  set.seed(7)
  # Nobody is followed beyond the last death: the fit says so.
  expect_warning(
    fit <- short_run(cure_mcmc(survival::Surv(time, status) ~ 1,
                               cure = ~ trt + karno + celltype, data = vet,
                               frailty = FALSE, chains = 2, iter = 10000,
                               burnin = 3000, cores = 2, verbose = FALSE)),
    "No subject was followed beyond the last event")
  # Nobody is event-free at the last death: both printers say so, with no
  # undefined interval.
  for (out in list(capture.output(print(fit)),
                   capture.output(print(summary(fit))))) {
    expect_true(any(grepl("Kaplan-Meier at time 999: 0 (no subject event-free at time 999)",
                          out, fixed = TRUE)))
    expect_false(any(grepl("NA", out, fixed = TRUE)))
  }
  cx <- survival::coxph(survival::Surv(time, status) ~ trt + karno + celltype,
                        data = vet)
  b <- do.call(rbind, fit$draws)[, paste0("cure:", names(stats::coef(cx)))]
  z <- (colMeans(b) - stats::coef(cx)) / apply(b, 2L, stats::sd)
  expect_true(all(abs(z) < 0.5), info = paste(round(z, 2), collapse = " "))
})
