# Plots of a fit: what they draw on which page, and the numbers behind the
# survival curves.

plot_pages <- function(expr) {
  dir <- tempfile("plots")
  dir.create(dir)
  on.exit(unlink(dir, recursive = TRUE))
  grDevices::pdf(file.path(dir, "page%03d.pdf"), onefile = FALSE)
  tryCatch(force(expr), finally = grDevices::dev.off())
  length(list.files(dir))
}

test_that("trace and density plots put every reported parameter on one page", {
  set.seed(1)
  fit <- frontend_quick_fit()
  expect_identical(length(coef(fit)), 7L)
  expect_identical(plot_pages(plot(fit, which = "trace")), 1L)
  expect_identical(plot_pages(plot(fit, which = "density")), 1L)
  expect_identical(plot_pages(plot(fit, which = c("trace", "density", "hazard"))),
                   3L)
  # the device's layout is left as it was
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  graphics::par(mfrow = c(1, 2))
  plot(fit, which = "trace")
  expect_identical(graphics::par("mfrow"), c(1L, 2L))
})

test_that("survival curves: bands of newdata's subjects, or the fitting data's average with Kaplan-Meier", {
  set.seed(2)
  d <- frontend_sim()
  fit <- frontend_quick_fit(d)
  nd <- data.frame(age = c(-1, 1), stage = c("I", "II"), treat = 0)
  cv <- curesampler:::plot_survival_curves(fit, nd, 0.9)
  p <- predict(fit, nd, type = "survival", times = cv$times, level = 0.9,
               ndraws = 200)
  expect_identical(length(cv$bands), 2L)
  for (i in 1:2) {
    expect_equal(cv$bands[[i]], p[p$id == i, c("estimate", "lower", "upper")],
                 ignore_attr = TRUE)
  }
  # The average over the subjects, draw by draw, has the subjects' average
  # for its mean.
  avg <- curesampler:::plot_survival_curves(fit, NULL, 0.9)
  each <- predict(fit, type = "survival", times = avg$times, ndraws = 200)
  expect_equal(avg$bands[[1]]$estimate,
               as.vector(tapply(each$estimate, each$time, mean)),
               tolerance = 1e-12)
  expect_true(all(avg$bands[[1]]$lower <= avg$bands[[1]]$estimate))
  km <- survival::survfit(survival::Surv(start, stop, event) ~ 1, data = d)
  expect_identical(avg$km$surv, c(1, km$surv))
  expect_identical(plot_pages(plot(fit, which = "survival")), 1L)
  expect_identical(plot_pages(plot(fit, which = "survival", newdata = nd)), 1L)
  expect_error(plot(fit, which = "survival", newdata = as.matrix(nd)),
               "'newdata' must be a data frame")
})

test_that("plots that need the data use the fit's own copy once the data are gone", {
  fit <- local({
    dd <- frontend_sim(150)
    set.seed(3)
    frontend_quick_fit(dd)
  })
  expect_false(exists("dd"))
  expect_identical(plot_pages(plot(fit, which = c("cure", "survival"))), 2L)
  expect_error(plot(fit, which = "cure", data = as.matrix(frontend_sim(150))),
               "'data' must be a data frame")
  expect_error(plot(fit, which = "cure", covariate = "treat"),
               "'covariate' must be one of the cure covariates: age, stage")
  bare <- fit
  bare$data <- NULL
  expect_error(plot(bare, which = "cure"), "'data' must be given")
})
