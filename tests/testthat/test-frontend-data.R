# How cure_mcmc() reads its data: the status codings, subset and
# na.action, ids, survival's specials, factors, and rows that meet only up
# to rounding. Most checks compare the layout the sampler would get with
# the one of data prepared by hand.

test_that("the status may be 0/1, 1/2 or logical, as Surv() reads it", {
  d <- frontend_rows()
  want <- fit_rows(d)$layout
  codings <- list("1/2" = d$event + 1, logical = d$event == 1,
                  integer = as.integer(d$event))
  for (nm in names(codings)) {
    e <- d
    e$event <- codings[[nm]]
    expect_identical(fit_rows(e)$layout, want, info = nm)
  }
  # A 0 among values coded 1/2 is not a status.
  e <- d
  e$event <- c(1, 1, 2, 0)
  expect_error(fit_rows(e), "row 4 .*not 0; its largest value is 2, so it is read as coded 1/2")
  e$event <- c(0, 0, 3, 0)
  expect_error(fit_rows(e), "row 3 .*must be 0 or 1 .*not 3")
})

test_that("subset selects rows as a pre-filtered data set would", {
  d <- frontend_sim(60)
  keep <- d$id %% 3 != 0
  f <- survival::Surv(start, stop, event) ~ age + treat
  fit_with <- function(data, ...) {
    set.seed(1)
    short_run(cure_mcmc(f, cure = ~ age + stage, data = data, id = id,
                        chains = 1, iter = 20, burnin = 10, nbins = 50,
                        verbose = FALSE, ...))
  }
  a <- fit_with(d, subset = id %% 3 != 0)
  b <- fit_with(d[keep, ])
  expect_identical(a$layout, b$layout)
  expect_identical(a$draws, b$draws)
  expect_identical(fit_with(d, subset = which(keep))$layout, b$layout)
  cases <- list(list(quote(c(TRUE, FALSE)), "'subset' must be a logical vector with one value per row"),
                list(quote(id > 1e6), "'subset' selects no rows"),
                list(quote(nrow(d) + 1), "row numbers from 1 to"),
                list(quote("a"), "'subset' must be"))
  for (cs in cases) {
    expect_error(do.call(fit_with, list(d, subset = cs[[1]])), cs[[2]],
                 info = deparse(cs[[1]]))
  }
  # An id vector of the wrong length is refused, not cut to the subset.
  expect_error(cure_mcmc(f, data = d, id = 1:3, subset = id > 2, iter = 20,
                         verbose = FALSE),
               paste0("'id' must have one value per row of 'data' \\(",
                      nrow(d), "\\)"))
})

test_that("a missing value drops its whole subject (na.omit) or is refused (na.fail)", {
  base <- frontend_rows()
  # subject 2 alone, as the fit without subject 1 sees it
  only2 <- base[base$id == 2, ]
  cases <- list(
    list(function(d) { d$z[2] <- NA; d }, "latent-time covariate z \\(row 2\\)"),
    list(function(d) { d$x[3] <- NA; d }, "cure covariate x \\(row 3\\)"),
    list(function(d) { d$stop[1] <- NA; d }, "the stop part of the response \\(row 1\\)"),
    list(function(d) { d$event[3] <- NA; d }, "the event part of the response \\(row 3\\)"))
  for (cs in cases) {
    d <- cs[[1]](base)
    expect_error(fit_rows(d, na.action = na.fail),
                 paste("missing values in", cs[[2]]))
    expect_error(fit_rows(d, na.action = "na.fail"), "missing values in")
    expect_message(fit <- fit_rows(d), "1 subject\\(s\\) \\(3 row\\(s\\) in all\\) dropped")
    expect_identical(fit$layout, suppressWarnings(fit_rows(only2))$layout)
    expect_identical(unname(fit$counts["subjects"]), 1)
    expect_identical(as.vector(fit$na.action), 1:3)
    expect_s3_class(fit$na.action, "omit")
    expect_s3_class(suppressMessages(fit_rows(d, na.action = na.exclude))$na.action,
                    "exclude")
  }
  # A row without an id belongs to no subject: it goes alone.
  d <- base
  d$id[4] <- NA
  expect_error(fit_rows(d, na.action = na.fail), "missing values in 'id' \\(row 4\\)")
  expect_message(fit <- fit_rows(d), "0 subject\\(s\\) \\(1 row\\(s\\) in all\\).*without an id")
  expect_identical(unname(fit$counts["subjects"]), 1)
  all_na <- base
  all_na$z <- NA
  expect_error(suppressMessages(fit_rows(all_na)), "every subject has a missing value")
  expect_error(fit_rows(base, na.action = 3), "'na.action' must be a function")
  expect_silent(fit_rows(base))
})

test_that("weights and survival's specials are refused, not reinterpreted", {
  d <- frontend_rows()
  d$g <- c(1, 1, 1, 2)
  d$w <- 1
  expect_error(cure_mcmc(survival::Surv(start, stop, event) ~ z, data = d,
                         id = id, weights = w), "'weights' is not supported")
  cases <- list(
    list(~ z + strata(g), ~ x, "'formula' uses strata\\(\\)"),
    list(~ z + survival::strata(g), ~ x, "'formula' uses strata\\(\\)"),
    list(~ z + cluster(id), ~ x, "'formula' uses cluster\\(\\)"),
    list(~ z + tt(z), ~ x, "'formula' uses tt\\(\\)"),
    list(~ z + frailty(g), ~ x, "'formula' uses frailty\\(\\)"),
    list(~ z + offset(g), ~ x, "'formula' has an offset\\(\\) term"),
    list(~ z, ~ x + strata(g), "'cure' uses strata\\(\\)"),
    list(~ z, ~ x + offset(log(g)), "'cure' has an offset\\(\\) term"))
  for (cs in cases) {
    f <- stats::as.formula(paste("survival::Surv(start, stop, event) ~",
                                 deparse(cs[[1]][[2]])))
    expect_error(fit_rows(d, formula = f, cure = cs[[2]]), cs[[3]],
                 info = deparse(f))
  }
})

test_that("unused factor levels are dropped and a one-level factor is refused", {
  d <- frontend_rows()
  d$g <- factor(c("u", "v", "w", "u"), levels = c("u", "v", "w", "never"))
  f <- survival::Surv(start, stop, event) ~ g
  fit <- fit_rows(d, formula = f)
  expect_identical(fit$names$lambda, c("latent:gv", "latent:gw"))
  expect_identical(fit$xlevels$latent$g, c("u", "v", "w"))
  # constant within theta records, as cure covariates must be
  d$g <- factor(c("u", "u", "w", "v"), levels = c("u", "v", "w", "never"))
  fit <- fit_rows(d, cure = ~ g)
  expect_identical(fit$names$beta, c("cure:(Intercept)", "cure:gv", "cure:gw"))
  d$h <- factor("a", levels = c("a", "b"))
  expect_error(fit_rows(d, cure = ~ h),
               "the factor h in 'cure' has a single level \\(a\\)")
  expect_error(fit_rows(d, formula = survival::Surv(start, stop, event) ~ z + h),
               "the factor h in 'formula' has a single level")
  d$h <- "a"
  expect_error(fit_rows(d, cure = ~ h), "single level")
})

test_that("Surv(time, event) is refused for subjects with several rows", {
  d <- frontend_rows()
  expect_error(fit_rows(d, formula = survival::Surv(stop, event) ~ z),
               "subject 1 has several rows .*Surv\\(start, stop, event\\)")
  one <- d[c(3, 4), ]
  fit <- fit_rows(one, formula = survival::Surv(stop, event) ~ z)
  expect_identical(fit$layout$number_of_record_theta, 2L)
  # Without an id every row is its own subject.
  fit <- short_run(cure_mcmc(survival::Surv(stop, event) ~ z, cure = ~ x,
                             data = d, chains = 1, iter = 10, burnin = 5,
                             nbins = 8, verbose = FALSE, cure_threshold = Inf))
  expect_identical(fit$layout$number_of_subject, 4L)
})

test_that("ids are told apart by value, whatever the row order", {
  # 0.3 and 0.1 + 0.2 print alike but differ.
  ids <- c(0.3, 0.1 + 0.2, 7)
  d <- data.frame(id = ids, start = 0, stop = c(1, 2, 3), event = c(1, 0, 1),
                  z = c(0, 1, 0), x = c(1, 2, 3))
  for (ord in list(1:3, c(2, 1, 3), c(1, 3, 2), c(3, 2, 1))) {
    fit <- fit_rows(d[ord, ])
    expect_identical(fit$layout$number_of_subject, 3L)
    # subjects in order of id: 0.3, then 0.1 + 0.2, then 7
    expect_identical(unname(fit$layout$x[, 2]), c(1, 2, 3), info = toString(ord))
  }
  # predict() groups them as the fit did
  expect_identical(nrow(predict(fit, type = "linear")), 3L)
  p <- suppressWarnings(predict(fit, type = "cure"))
  expect_identical(p$id, d$id[c(3, 2, 1)])
})

test_that("a start equal to the previous stop up to rounding continues it", {
  d <- frontend_rows()
  want <- fit_rows(d)$layout
  e <- d
  e$stop[1] <- 0.1 * 3   # one unit in the last place above 0.3
  e$start[2] <- 0.3
  expect_false(e$stop[1] == e$start[2])
  expect_identical(fit_rows(e)$layout$begin, want$begin)
  e <- d
  # A real overlap is refused, with digits enough to tell the two apart.
  e$stop[1] <- 1 + 1e-13
  expect_error(fit_rows(e), "row 2 .*\\(1, 2.5\\] overlaps the previous row, which ends at 1.0000000000001")
  e$stop[1] <- 1 - 1e-13
  expect_error(fit_rows(e), "row 2 .*gap between the previous row's stop \\(0.9999999999999")
})

test_that("data must be a data frame, named so before anything is evaluated in it", {
  d <- as.matrix(frontend_rows())
  expect_error(fit_rows(d), "'data' must be a data frame, not a matrix; convert it with as.data.frame\\(\\)")
})

test_that("'.' and variables outside 'data' are resolved before sampling", {
  col <- subset(survival::colon, etype == 2)[1:120,
                                             c("time", "status", "rx", "age")]
  col$age[3] <- NA
  set.seed(2)
  x_out <- rnorm(120)
  fit_col <- function(formula, cure = ~ rx, data = col) {
    set.seed(1)
    short_run(cure_mcmc(formula, cure = cure, data = data, chains = 1,
                        iter = 20, burnin = 10, nbins = 50, verbose = FALSE))
  }
  dot <- suppressMessages(fit_col(survival::Surv(time, status) ~ .))
  expect_identical(deparse(formula(dot)),
                   "survival::Surv(time, status) ~ rx + age")
  expect_identical(deparse(formula(dot, "cure")), "~rx")
  spelt <- suppressMessages(fit_col(survival::Surv(time, status) ~ rx + age))
  expect_identical(dot$draws, spelt$draws)
  both <- suppressMessages(fit_col(survival::Surv(time, status) ~ ., ~ .))
  expect_identical(deparse(formula(both, "cure")), "~rx + age")
  # the outside variable lined up with the rows left after the NA
  out <- suppressMessages(fit_col(survival::Surv(time, status) ~ x_out + age))
  expect_identical(out$data$x_out, x_out[-3])
  for (fit in list(dot, out)) {
    expect_identical(dim(log_lik(fit)), c(10L, 119L))
    expect_identical(nrow(predict(fit, type = "survival", times = 100)),
                     119L)
    expect_s3_class(summary(fit), "summary.cure_mcmc")
  }
  expect_identical(deparse(update(out, . ~ . - age,
                                  evaluate = FALSE)$formula),
                   "survival::Surv(time, status) ~ x_out")
  # a stop time outside the data, in counting-process form
  d <- frontend_sim(60)
  st <- d$stop
  d$stop <- NULL
  cp <- short_run(cure_mcmc(survival::Surv(start, st, event) ~ age,
                            cure = ~ stage, data = d, id = id, chains = 1,
                            iter = 20, burnin = 10, nbins = 50,
                            verbose = FALSE))
  expect_identical(cp$data$st, st)
  expect_identical(nrow(predict(cp, type = "cure")), 60L)
  expect_error(fit_col(survival::Surv(time, status) ~ .,
                       data = col[c("time", "status")]),
               "'.' in 'formula' stands for no column")
})
