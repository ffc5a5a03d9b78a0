# The check of the plateau at the cure threshold: Kaplan-Meier at T of
# data sets replicated from the fit against the data's, and the drop of the
# model's survival at T.

# Short fits of real data, long enough for the verdict (it held over seeds
# and fits from 2,000 to 4,000 sweeps): pbcseq, whose strong time-varying
# latent covariates leave the cure fraction far below the plateau, and
# colon's deaths, whose cure fraction meets it.
threshold_fit <- local({
  fits <- list()
  function(name) {
    if (is.null(fits[[name]])) {
      set.seed(1)
      args <- list(chains = 2, cores = 2, iter = 2000, burnin = 1000,
                   nbins = 500, verbose = FALSE)
      fits[[name]] <<- short_run(switch(name,
        pbcseq = do.call(cure_mcmc, c(list(
          survival::Surv(tstart, tstop, death) ~ log(bili) + log(albumin) +
            log(protime), cure = ~ age + sex + trt, data = real_pbcseq(),
          id = quote(id)), args)),
        colon = do.call(cure_mcmc, c(list(
          survival::Surv(time, status) ~ rx, cure = ~ rx,
          data = real_colon()), args))))
    }
    fits[[name]]
  }
})

test_that("the check flags pbcseq's plateau and not colon's", {
  for (name in c("pbcseq", "colon")) {
    s <- summary(threshold_fit(name))
    chk <- s$cure$check
    conflict <- curesampler:::threshold_conflict(chk)
    out <- paste(capture.output(print(s)), collapse = "\n")
    # the data's own estimate, as summary() reports it beside the fraction
    expect_identical(chk$observed, s$cure$km[["estimate"]], info = name)
    expect_identical(length(chk$replicated), 400L, info = name)
    if (name == "pbcseq") {
      expect_gt(chk$p, 0.975)
      expect_true(conflict$km && conflict$cliff)
      # the model's survival falls by half at T, where 13 are at risk and
      # one dies
      cl <- chk$cliff
      expect_gt(mean(cl$before) - mean(cl$at), 0.2)
      expect_identical(c(cl$n_risk, cl$observed), c(13L, 1L))
      expect_gt(mean(cl$expected), 5)
      expect_match(out, "Conflict: the data's Kaplan-Meier estimate at the threshold lies above", fixed = TRUE)
    } else {
      expect_true(chk$p > 0.025 && chk$p < 0.975, info = chk$p)
      expect_false(conflict$km || conflict$cliff)
      expect_no_match(out, "Conflict")
    }
    expect_match(out, "Check of the plateau: Kaplan-Meier at time ", fixed = TRUE)
  }
})

test_that("the check is the same every time, leaves R's generator alone and is drawn by pp_check()", {
  fit <- threshold_fit("pbcseq")
  set.seed(5)
  state <- .Random.seed
  a <- curesampler:::threshold_check(fit)
  expect_identical(.Random.seed, state)
  expect_identical(curesampler:::threshold_check(fit), a)
  expect_null(summary(fit, check = FALSE)$cure$check)
  p <- pp_check(fit, type = "stat_km_threshold")
  expect_s3_class(p, "ggplot")
  # the replicates summary() reports, one bar of the histogram each
  expect_identical(sort(p$data$value[p$data$variable != "y"]),
                   sort(a$replicated))
  expect_identical(p$layers[[2]]$data$value, a$observed)
  expect_identical(length(curesampler:::threshold_check(fit, 30)$replicated),
                   30L)
  # the overlays keep their default of 50 replicated data sets
  got <- NULL
  pp_check(fit, fun = function(y, yrep, ...) got <<- yrep)
  expect_identical(nrow(got), 50L)
  expect_error(summary(fit, check = NA), "'check' must be TRUE or FALSE")
  set.seed(6)
  none <- frontend_quick_fit(cure_threshold = Inf)
  expect_error(pp_check(none, type = "stat_km_threshold"),
               "needs a fit with a cure threshold")
  expect_null(summary(none)$cure$check)
})

test_that("Kaplan-Meier at t of each row's data set is survfit()'s, ties included", {
  time <- rbind(c(1, 2, 2, 2, 3, 5, 5, 8),
                c(1, 1, 1, 4, 4, 6, 7, 9),
                c(2, 3, 4, 5, 6, 7, 8, 9))
  event <- rbind(c(1, 1, 0, 1, 1, 1, 0, 1),
                 c(0, 1, 1, 1, 0, 0, 1, 0),
                 c(0, 0, 0, 0, 0, 0, 0, 0))
  for (t in c(0.5, 1, 2, 4, 5, 7.5, 20)) {
    got <- curesampler:::km_rows(time, event, t)
    want <- vapply(1:3, function(i) {
      fit <- survival::survfit(survival::Surv(time[i, ], event[i, ]) ~ 1)
      summary(fit, times = t, extend = TRUE)$surv
    }, double(1))
    expect_equal(got, want, tolerance = 1e-14, info = t)
  }
})

test_that("the drop at T is the model's for a constant hazard", {
  # One draw: log h0 = c everywhere (the B-splines sum to 1) and theta =
  # exp(b), no latent covariates: S(T-) = exp(-theta (1 - exp(-e^c T))),
  # S(T) = exp(-theta), and each subject at risk at T has the event there
  # with probability 1 - S(T) / S(T-).
  set.seed(7)
  n <- 200
  latent <- ifelse(stats::runif(n) < 0.6, stats::rexp(n, 0.5), Inf)
  cens <- stats::runif(n, 2, 12)
  d <- data.frame(time = pmin(latent, cens), status = as.numeric(latent <= cens))
  fit <- short_run(cure_mcmc(survival::Surv(time, status) ~ 1, data = d,
                             chains = 1, iter = 40, burnin = 20, nbins = 50,
                             verbose = FALSE))
  cc <- -2.5
  b <- -0.4
  row <- fit$draws[[1]][1, ]
  row[fit$names$phi] <- cc
  row[["cure:(Intercept)"]] <- b
  fit$draws <- list(matrix(row, 3L, length(row), byrow = TRUE,
                           dimnames = list(NULL, names(row))))
  thr <- fit$design$threshold
  y <- fit$subject_time
  cl <- curesampler:::threshold_cliff(fit, curesampler:::predict_draws(fit, 3),
                                      y, fit$subject_events)
  before <- exp(-exp(b) * -expm1(-exp(cc) * thr * (1 - 1e-9)))
  at <- exp(-exp(b))
  risk <- sum(y >= thr)
  expect_equal(cl$before, rep(before, 3), tolerance = 1e-9)
  expect_equal(cl$at, rep(at, 3), tolerance = 1e-12)
  expect_identical(cl$n_risk, risk)
  expect_identical(cl$observed, sum(y == thr & fit$subject_events == 1))
  expect_equal(cl$expected, rep(risk * (1 - at / before), 3),
               tolerance = 1e-9)
  expect_true(all(cl$replicated >= 0 & cl$replicated <= risk))
  # simulated outcomes put the drop's events at T, not over the grid's
  # last step: their share is S(T-) - S(T), within Monte Carlo error
  # (sd about 0.0025 over 40,000 outcomes)
  fit$draws <- list(fit$draws[[1]][rep(1L, 200L), , drop = FALSE])
  set.seed(8)
  free <- posterior_predict(fit, censor = FALSE)
  expect_lt(abs(mean(free >= thr * (1 - 1e-9) & free <= thr) -
                  (before - at)), 0.01)
})
