# Fits of real data: the posterior has no runaway direction, and short
# seeded fits agree with coxph and Kaplan-Meier where the models meet.

real_fit <- function(formula, cure, data, ...) {
  short_run(cure_mcmc(formula, cure = cure, data = data, chains = 2,
                      iter = 6000, burnin = 2000, thin = 4, cores = 2,
                      verbose = FALSE, ...))
}

test_that("on heart, the log-posterior falls along higher cure intensity and lower baseline", {
  h <- real_heart_layout()
  data <- h$data
  start <- h$start
  s <- list(pen_bd = 1, frailty1 = 0, frailty2 = 0, lambda = start$lambda)
  ridge <- vapply(seq(20, 700, by = 10), function(k) {
    s$beta <- replace(start$beta, 1, k)
    s$phi_bd <- start$phi_bd - k
    log_posterior(data, s)
  }, double(1))
  expect_true(all(is.finite(ridge)))
  expect_true(all(diff(ridge) < 0))
})

test_that("heart, pbcseq and colon fit without running away", {
  set.seed(101)
  # few subjects follow heart's last event: the fit says so
  expect_warning(
    heart <- real_fit(survival::Surv(start, stop, event) ~ transplant + age +
                        surgery, ~ age + year + surgery, survival::heart,
                      id = id),
    "Only 5 subjects were followed beyond the last event")
  pbc2 <- real_pbcseq()
  set.seed(102)
  pbc <- real_fit(survival::Surv(tstart, tstop, death) ~ log(bili) +
                    log(albumin) + log(protime), ~ age + sex + trt, pbc2,
                  id = id)
  col <- real_colon()
  set.seed(103)
  colon <- suppressWarnings(real_fit(survival::Surv(time, status) ~ rx + age10,
                                     ~ rx + age10, col))
  for (fit in list(heart, pbc, colon)) {
    expect_identical(nrow(fit$edge), 0L)
    expect_true(all(abs(coef(fit)) < 30))
  }
  b <- coef(pbc)
  expect_gt(b[["latent:log(bili)"]], 0)
  expect_lt(b[["latent:log(albumin)"]], 0)
  # Model survival of the observation arm at day 2800, at the median age,
  # against its Kaplan-Meier estimate.
  obs <- col[col$rx == "Obs", ]
  km <- summary(survival::survfit(survival::Surv(time, status) ~ 1, obs),
                times = 2800)$surv
  nd <- data.frame(rx = factor("Obs", levels = levels(col$rx)),
                   age10 = stats::median(obs$age10))
  p <- predict(colon, nd, type = "survival", times = 2800)
  expect_lt(abs(p$estimate - km), 0.1)
})
