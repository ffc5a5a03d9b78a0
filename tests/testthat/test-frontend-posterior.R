# The draws behind predict(): summary = FALSE, probs, the average over
# subjects, the rstantools generics, simulated outcomes and pp_check().

posterior_fit <- local({
  fit <- NULL
  function() {
    if (is.null(fit)) {
      set.seed(21)
      # one theta record per subject: S(0) = 1, and the Kaplan-Meier curve
      # of simulated outcomes estimates the subjects' average survival
      d <- curesampler:::sim_cure_data(300, p_two = 0)
      set.seed(22)
      fit <<- frontend_quick_fit(d, cure_threshold = Inf)
    }
    fit
  }
})

test_that("predict(summary = FALSE) returns the draws whose means predict() reports", {
  fit <- posterior_fit()
  few <- fit$id %in% unique(fit$id)[1:4]
  nd <- fit$data[few, ]
  nd$id <- fit$id[few]
  n <- 4L
  cases <- list(
    list(args = list(type = "linear"), dim = c(200L, nrow(nd))),
    list(args = list(type = "linear", part = "latent"), dim = c(200L, nrow(nd))),
    list(args = list(type = "cure"), dim = c(200L, n)),
    list(args = list(type = "survival", times = 2), dim = c(200L, n)),
    list(args = list(type = "survival", times = c(0.5, 2, 4)),
         dim = c(200L, n, 3L)),
    list(args = list(type = "survival", times = c(0.5, 2, 4), average = TRUE),
         dim = c(200L, 3L)))
  for (cs in cases) {
    info <- deparse(cs$args)
    call <- function(...) {
      suppressWarnings(do.call(predict, c(list(fit, nd, id = nd$id), cs$args,
                                          list(...))))
    }
    tab <- call()
    draws <- call(summary = FALSE)
    expect_identical(dim(draws), cs$dim, info = info)
    means <- if (length(dim(draws)) == 3L) {
      # rows of the table: times within subjects
      as.vector(t(apply(draws, c(2L, 3L), mean)))
    } else {
      colMeans(draws)
    }
    expect_equal(unname(means), tab$estimate, tolerance = 1e-14, info = info)
    # the table's interval is the draws' quantiles
    expect_equal(unname(apply(draws, seq_along(dim(draws))[-1L], quantile,
                              0.975)),
                 if (length(dim(draws)) == 3L) {
                   t(matrix(tab$upper, 3L))
                 } else tab$upper,
                 tolerance = 1e-14, info = info)
  }
  s <- predict(fit, nd, id = nd$id, type = "survival", times = c(0.5, 2),
               summary = FALSE)
  expect_identical(dimnames(s)[[2]], as.character(unique(nd$id)))
  expect_identical(dimnames(s)[[3]], c("0.5", "2"))
})

test_that("level and probs set the interval and the quantiles reported", {
  fit <- posterior_fit()
  nd <- data.frame(age = c(-1, 0, 1), stage = "I", treat = 0)
  draws <- predict(fit, nd, type = "linear", summary = FALSE)
  p <- predict(fit, nd, type = "linear", level = 0.8,
               probs = c(0.05, 0.5, 0.975))
  expect_named(p, c("estimate", "lower", "upper", "q5", "q50", "q97.5"))
  q <- function(pr) unname(apply(draws, 2L, quantile, pr))
  expect_equal(p$lower, q(0.1), tolerance = 1e-14)
  expect_equal(p$upper, q(0.9), tolerance = 1e-14)
  expect_equal(p$q50, q(0.5), tolerance = 1e-14)
  expect_equal(p$q97.5, q(0.975), tolerance = 1e-14)
  # the cure table's other columns stay as they were
  cure <- suppressWarnings(predict(fit, nd, type = "cure", probs = 0.5))
  expect_identical(names(cure)[1:5], c("id", "estimate", "lower", "upper",
                                       "q50"))
  expect_true(all(c("surv_tau", "surv_tau_upper", "cdf_tau") %in% names(cure)))
  avg <- predict(fit, nd, type = "survival", times = c(1, 3), average = TRUE,
                 probs = 0.5)
  expect_named(avg, c("time", "estimate", "lower", "upper", "q50"))
})

test_that("arguments predict() and the generics do not take are refused by name", {
  fit <- posterior_fit()
  nd <- data.frame(age = 0, stage = "I", treat = 0)
  cases <- list(
    list(quote(predict(fit, nd, prob = 0.9)),
         "predict() has no argument 'prob' ('level' is the probability"),
    list(quote(predict(fit, nd, summ = FALSE, draws = 3)),
         "predict() has no arguments 'summ', 'draws'"),
    list(quote(predict(fit, nd, "linear", NULL, NULL, "cure", 0.9, 10, 4)),
         "predict() has no argument unnamed 4"),
    list(quote(posterior_epred(fit, nd, probs = 0.5)),
         "posterior_epred() has no argument 'probs'"),
    list(quote(posterior_linpred(fit, newdata = nd, type = "latent")),
         "posterior_linpred() has no argument 'type'"),
    list(quote(posterior_predict(fit, draws = 10)),
         "posterior_predict() has no argument 'draws'"),
    list(quote(predict(fit, nd, probs = c(0.5, 1.5))), "'probs' must be"),
    list(quote(predict(fit, nd, summary = NA)), "'summary' must be TRUE or FALSE"),
    list(quote(predict(fit, nd, average = TRUE)),
         "'average' is for type = \"survival\""),
    list(quote(posterior_predict(fit, nd)),
         "simulating outcomes needs each subject's follow-up"),
    list(quote(pp_check(fit, type = "nonesuch")),
         "there is no bayesplot::ppc_nonesuch"),
    list(quote(pp_check(fit, fun = "ppc_dens")),
         "'fun' must be a function"))
  for (cs in cases) {
    expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, info = deparse(cs[[1]]))
  }
})

test_that("posterior_linpred() and posterior_epred() are predict()'s draws", {
  fit <- posterior_fit()
  nd <- data.frame(id = c(1, 1, 2), start = c(0, 1.5, 0), stop = c(1.5, 4, 3),
                   age = c(0.3, 0.3, -1), stage = c("I", "I", "II"),
                   treat = c(0, 1, 0))
  # all 200 draws, as predict() with ndraws = 500 takes them
  lin <- posterior_linpred(fit, newdata = nd)
  expect_identical(lin, predict(fit, nd, type = "linear", summary = FALSE))
  expect_identical(posterior_linpred(fit, TRUE, newdata = nd,
                                     part = "latent"),
                   exp(predict(fit, nd, type = "linear", part = "latent",
                               summary = FALSE)))
  ep <- posterior_epred(fit, nd, id = id, times = c(1, 3))
  tab <- predict(fit, nd, id = id, type = "survival", times = c(1, 3))
  expect_identical(dim(ep), c(200L, 2L, 2L))
  expect_identical(as.vector(t(apply(ep, c(2L, 3L), mean))), tab$estimate)
  cure <- suppressWarnings(posterior_epred(fit, nd, id = id, type = "cure"))
  expect_identical(unname(colMeans(cure)),
                   suppressWarnings(predict(fit, nd, id = id))$estimate)
  # fewer draws: spread over the chains as predict() spreads them
  expect_identical(posterior_epred(fit, nd, id = id, times = 1, ndraws = 7),
                   predict(fit, nd, id = id, type = "survival", times = 1,
                           ndraws = 7, summary = FALSE))
  # the fit's own data by default, a column per subject
  expect_identical(dim(posterior_epred(fit, times = 2)),
                   c(200L, nobs(fit)))
  # without times: each subject's survival at the end of its follow-up
  at_end <- posterior_epred(fit, nd, id = id)
  expect_identical(dim(at_end), c(200L, 2L))
  for (k in 1:2) {
    one <- nd[nd$id == k, ]
    expect_identical(at_end[, k], predict(fit, one, id = id, type = "survival",
                                          times = max(one$stop),
                                          summary = FALSE)[, 1L])
  }
  own <- posterior_epred(fit)
  expect_identical(dim(own), c(200L, nobs(fit)))
  last <- which.max(fit$subject_time)
  rows <- fit$id == fit$id[!duplicated(fit$id)][last]
  expect_identical(own[, last],
                   predict(fit, fit$data[rows, ], id = fit$id[rows],
                           type = "survival", times = fit$subject_time[last],
                           summary = FALSE)[, 1L])
  expect_error(posterior_epred(fit, nd[c("age", "stage", "treat")]),
               "posterior_epred() without 'times' needs each subject's follow-up: give 'newdata' the start and stop times of the fit (start, stop), or 'times'",
               fixed = TRUE)
})

test_that("outcomes simulated from one draw reproduce its average survival", {
  fit <- posterior_fit()
  # the last draw, 150 times over: 150 simulated data sets from it
  one <- fit
  last <- fit$draws[[2]][nrow(fit$draws[[2]]), , drop = FALSE]
  one$draws <- list(last[rep(1L, 150L), , drop = FALSE])
  set.seed(23)
  y <- posterior_predict(one)
  ev <- attr(y, "event")
  expect_identical(dim(y), c(150L, nobs(fit)))
  expect_identical(dim(ev), dim(y))
  # a censored subject is censored at its own end of follow-up, the last
  # stop; one whose follow-up ended with the event, within the follow-up
  end <- fit$subject_time
  cens <- fit$subject_events == 0
  ends <- matrix(end, nrow(y), ncol(y), byrow = TRUE)
  expect_true(all(y[, cens] <= ends[, cens]))
  expect_true(all(y[, cens][ev[, cens] == 0L] == ends[, cens][ev[, cens] == 0L]))
  expect_true(all(y <= max(end)))
  expect_true(any(ev == 0L) && any(ev == 1L))
  km <- survival::survfit(survival::Surv(as.vector(y), as.vector(ev)) ~ 1)
  times <- seq(0.25, 6, by = 0.25)
  s <- summary(km, times = times)
  model <- predict(one, type = "survival", average = TRUE, times = times,
                   ndraws = 1)$estimate
  # Monte Carlo error of 45,000 outcomes: a few hundredths at most
  expect_true(all(abs(s$surv - model) < 4 * s$std.err + 0.003))
  expect_lt(max(abs(s$surv - model)), 0.02)
  # uncensored: the share still event-free is the average survival too
  set.seed(23)
  free <- posterior_predict(one, censor = FALSE)
  expect_identical(free[ev == 1L], y[ev == 1L])
  expect_true(all(is.infinite(free) == (attr(free, "event") == 0L)))
  share <- vapply(times, function(t) mean(free > t), double(1))
  expect_lt(max(abs(share - model)), 0.02)
  # R's generator: set.seed reproduces
  set.seed(23)
  expect_identical(posterior_predict(one), y)
})

test_that("simulated outcomes follow a subject's covariate path and plateau", {
  fit <- posterior_fit()
  lam <- colMeans(as.matrix(fit))[["latent:treat"]]
  path <- data.frame(id = 1:2, start = 0, stop = 9, event = 0, age = 0,
                     stage = "I", treat = c(0, 1))
  one <- fit
  one$draws <- list(fit$draws[[1]][rep(1L, 4000L), , drop = FALSE])
  set.seed(24)
  y <- posterior_predict(one, path, id = id)
  ev <- attr(y, "event")
  s <- predict(one, path, id = id, type = "survival", times = c(2, 9),
               ndraws = 1)
  # the shares event-free at 2 and 9 are the subjects' own survival
  for (i in 1:2) {
    expect_equal(mean(y[, i] > 2), s$estimate[s$id == i & s$time == 2],
                 tolerance = 0.03)
    expect_equal(mean(ev[, i] == 0), s$estimate[s$id == i & s$time == 9],
                 tolerance = 0.03)
  }
  # a follow-up beyond the fit's is refused
  path$stop <- 2 * fit$design$tmax
  expect_error(posterior_predict(fit, path, id = id),
               "beyond the end of follow-up of the fit")
  # With a cure threshold no event comes after it: the share without one
  # is the cure probability.
  set.seed(26)
  cut <- frontend_quick_fit(curesampler:::sim_cure_data(300, p_two = 0))
  threshold <- cut$design$threshold
  expect_true(is.finite(threshold))
  one <- cut
  one$draws <- list(cut$draws[[1]][rep(1L, 100L), , drop = FALSE])
  free <- posterior_predict(one, censor = FALSE)
  expect_true(all(free[is.finite(free)] <= threshold))
  cure <- suppressWarnings(posterior_epred(one, type = "cure", ndraws = 1))
  expect_equal(mean(is.infinite(free)), mean(cure), tolerance = 0.02)
})

test_that("the survival plot draws the average that predict() gives", {
  fit <- posterior_fit()
  cv <- curesampler:::plot_survival_curves(fit, NULL, 0.9)
  p <- predict(fit, type = "survival", average = TRUE, times = cv$times,
               level = 0.9, ndraws = 200)
  expect_identical(cv$bands[[1]], p[c("estimate", "lower", "upper")])
})

test_that("pp_check() draws the Kaplan-Meier overlay or another ppc_ plot", {
  skip_if_not_installed("ggfortify")
  fit <- posterior_fit()
  set.seed(25)
  p <- pp_check(fit)
  expect_s3_class(p, "ggplot")
  expect_s3_class(pp_check(fit, type = "ecdf_overlay", ndraws = 10), "ggplot")
  # fun gets the observed times and replicated ones censored as they are
  got <- NULL
  pp_check(fit, ndraws = 5, fun = function(y, yrep, ...) got <<- list(y, yrep))
  expect_identical(got[[1]], fit$subject_time)
  expect_identical(dim(got[[2]]), c(5L, nobs(fit)))
  expect_true(all(got[[2]] <= max(fit$subject_time)))
  cens <- fit$subject_events == 0
  expect_true(all(got[[2]][, cens] <= rep(fit$subject_time[cens], each = 5)))
})

test_that("pp_check() refuses the ppc_ types it cannot feed and gives group and x to those that need them", {
  fit <- posterior_fit()
  works <- "types that work: boxplot, dens, dens_overlay, dens_overlay_grouped"
  cases <- list(
    list(quote(pp_check(fit, type = "bars")), "type = \"bars\" is for discrete outcomes"),
    list(quote(pp_check(fit, type = "rootogram")), "type = \"rootogram\" is for discrete outcomes"),
    list(quote(pp_check(fit, type = "loo_pit_overlay")), "type = \"loo_pit_overlay\" needs leave-one-out weights"),
    list(quote(pp_check(fit, type = "ppc_stat_data")), "type = \"stat_data\" gives the data of a plot, not a plot"),
    list(quote(pp_check(fit, type = "stat_grouped")), "type = \"stat_grouped\" needs 'group': the name of a column of the fit's data, or a value per subject"),
    list(quote(pp_check(fit, type = "error_scatter_avg_vs_x")), "type = \"error_scatter_avg_vs_x\" needs 'x'"),
    list(quote(pp_check(fit, type = "stat_grouped", group = "sex")), "'group' must name a column of the fit's data (start, stop, event, age, stage, treat) or have a value per subject (300)"),
    list(quote(pp_check(fit, type = "stat_grouped", group = 1:3)), "'group' must name a column"))
  for (cs in cases) {
    expect_error(eval(cs[[1]]), cs[[2]], fixed = TRUE, info = deparse(cs[[1]]))
  }
  expect_error(pp_check(fit, type = "bars"), works, fixed = TRUE)
  # a column gives each subject's value on its last row, as fun sees it
  got <- NULL
  pp_check(fit, ndraws = 2, group = "stage", x = "age",
           fun = function(y, yrep, group, x) got <<- list(group, x))
  last <- !duplicated(fit$id, fromLast = TRUE)
  expect_identical(got, list(fit$data$stage[last], fit$data$age[last]))
  # plots that failed only when drawn are built whole; a label that is not
  # a syntactic name survives the facets that parse their labels
  odd <- rep(c("Lev+5FU", "Obs"), length.out = nobs(fit))
  for (cs in list(list("stat_grouped", list(group = "stage")),
                  list("freqpoly_grouped", list(group = odd)),
                  list("violin_grouped", list(group = "stage")),
                  list("error_scatter_avg_vs_x", list(x = "age")))) {
    p <- do.call(pp_check, c(list(fit, type = cs[[1]], ndraws = 3), cs[[2]]))
    expect_s3_class(suppressMessages(ggplot2::ggplot_build(p)), "ggplot_built")
  }
  skip_if_not_installed("ggfortify")
  p <- pp_check(fit, type = "km_overlay_grouped", ndraws = 3, group = "stage")
  expect_s3_class(ggplot2::ggplot_build(p), "ggplot_built")
})

test_that("a fit of Surv(time, status), a row per subject, simulates and checks on its data and on new data", {
  col <- subset(survival::colon, etype == 1)[1:300, ]
  set.seed(27)
  fit <- short_run(cure_mcmc(survival::Surv(time, status) ~ rx, cure = ~ rx,
                             data = col, id = id, chains = 1, iter = 300,
                             burnin = 100, nbins = 50, verbose = FALSE))
  set.seed(28)
  y <- posterior_predict(fit, ndraws = 5)
  expect_identical(dim(y), c(5L, 300L))
  cens <- col$status == 0
  expect_true(all(y[, cens] <= rep(col$time[cens], each = 5)))
  # two censored subjects, then one with its event
  nd <- col[c(which(cens)[1:2], which(!cens)[1]), ]
  y <- posterior_predict(fit, nd, ndraws = 5)
  expect_identical(dimnames(y), list(NULL, c("1", "2", "3")))
  expect_true(all(y[, 1:2] <= rep(nd$time[1:2], each = 5)))
  expect_error(posterior_predict(fit, nd[c("rx", "status")]),
               "simulating outcomes needs each subject's follow-up: give 'newdata' the time variable of the fit (time)",
               fixed = TRUE)
  ep <- posterior_epred(fit, nd, ndraws = 5)
  for (k in 1:3) {
    expect_identical(ep[, k], predict(fit, nd[k, ], type = "survival",
                                      times = nd$time[k], ndraws = 5,
                                      summary = FALSE)[, 1L])
  }
  for (cs in list(list(type = "ecdf_overlay"), list(type = "stat"),
                  list(type = "stat_grouped", group = "rx"),
                  list(type = "km_overlay"))) {
    if (cs$type == "km_overlay") skip_if_not_installed("ggfortify")
    p <- do.call(pp_check, c(list(fit, ndraws = 3), cs))
    expect_s3_class(suppressMessages(ggplot2::ggplot_build(p)),
                    "ggplot_built")
  }
})
