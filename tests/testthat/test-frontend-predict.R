test_that("the Laplace transform matches the log-posterior's censored term", {
  # Worked example of the log-posterior: tools = 1.6039475 at frailty (0, 0)
  # gives log L = -1.0513154.
  got <- curesampler:::predict_laplace(1.6039475, 0, 0)
  expect_equal(drop(got), exp(-1.0513154), tolerance = 1e-7)
  # repf2 clamped as in the model: frailty2 = 10 and 20 agree.
  expect_identical(curesampler:::predict_laplace(2, 0.3, 10),
                   curesampler:::predict_laplace(2, 0.3, 20))
  expect_identical(drop(curesampler:::predict_laplace(0, 1, -3)), 1)
})

test_that("predictions have the right shapes and ranges", {
  set.seed(4)
  fit <- frontend_quick_fit()
  nd <- data.frame(age = c(-1, 0, 1), stage = c("I", "II", "I"), treat = 0)
  cure <- predict(fit, nd, type = "cure")
  expect_identical(dim(cure), c(3L, 4L))
  expect_true(all(cure$lower <= cure$estimate & cure$estimate <= cure$upper))
  expect_true(all(cure$lower >= 0 & cure$upper <= 1))
  lin <- predict(fit, nd, type = "linear")
  d <- do.call(rbind, fit$draws)
  x <- cbind(1, nd$age, nd$stage == "II")
  expect_equal(lin$estimate, drop(x %*% colMeans(d[, fit$names$beta])))
  expect_identical(nrow(predict(fit, nd, type = "linear", part = "latent")), 3L)

  times <- c(0, 1, 3, 6)
  s <- predict(fit, nd, type = "survival", times = times)
  expect_identical(dim(s), c(12L, 5L))
  expect_identical(s$estimate[s$time == 0], rep(1, 3))
  by_id <- split(s$estimate, s$id)
  expect_true(all(vapply(by_id, function(v) all(diff(v) <= 0), logical(1))))
  # Survival stays above the cure probability, its limit.
  expect_true(all(s$estimate[s$time == 6] >= cure$estimate))
  expect_error(predict(fit, nd, type = "survival", times = 100), "'times'")
  expect_error(predict(fit, nd[0, ]), "'newdata'")
})

test_that("survival follows a time-varying covariate path", {
  set.seed(5)
  fit <- frontend_quick_fit()
  # treat switches on at t = 2; before it the path equals untreated, after
  # it the survival falls more slowly (the sampled treat effect is negative).
  path <- data.frame(id = 1, start = c(0, 2), stop = c(2, 9), age = 0,
                     stage = "I", treat = c(0, 1))
  flat <- data.frame(id = 1, start = 0, stop = 9, age = 0, stage = "I",
                     treat = 0)
  lam <- mean(do.call(rbind, fit$draws)[, "latent:treat"])
  a <- predict(fit, path, type = "survival", id = id, times = c(1, 1.9, 8))
  b <- predict(fit, flat, type = "survival", id = id, times = c(1, 1.9, 8))
  expect_equal(a$estimate[1:2], b$estimate[1:2])
  expect_true(if (lam < 0) a$estimate[3] > b$estimate[3] else
                a$estimate[3] < b$estimate[3])
  # Two theta records in one subject: the cure probability uses both thetas.
  two <- data.frame(id = 1, start = c(0, 0), stop = c(2, 3), age = 0,
                    stage = c("I", "II"), treat = 0)
  pc <- predict(fit, two, type = "cure", id = id)
  expect_identical(nrow(pc), 1L)
  one <- predict(fit, two[1, ], type = "cure")
  expect_lt(pc$estimate, one$estimate)
})
