# Plots of a fit: the layers of each page, the numbers in them against
# predict() and the draws, the labels, and the numbers behind the survival
# curves.

# The pages that expr draws (each print of a ggplot starts one).
plot_pages <- function(expr) {
  n <- 0L
  old <- getHook("before.grid.newpage")
  setHook("before.grid.newpage", function() n <<- n + 1L, "append")
  grDevices::pdf(NULL)
  on.exit({
    setHook("before.grid.newpage", old, "replace")
    grDevices::dev.off()
  })
  force(expr)
  n
}

page_geoms <- function(p) vapply(p$layers, function(l) class(l$geom)[1L], "")

# The built data of the first layer of geom `geom` (its class name).
page_layer <- function(p, geom) {
  k <- match(geom, page_geoms(p))
  expect_false(is.na(k))
  ggplot2::layer_data(p, k)
}

# The legend's entries of an aesthetic, once the plot is built.
page_breaks <- function(p, aes) {
  as.vector(ggplot2::ggplot_build(p)$plot$scales$get_scales(aes)$get_breaks())
}

page_has_legend <- function(p) {
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  "guide-box" %in% ggplot2::ggplotGrob(p)$layout$name
}

test_that("trace and density pages: bayesplot's, the parameters asked for, against the sweeps, with a chain legend", {
  set.seed(4)
  fit <- frontend_quick_fit()
  want <- c("pen_bd", "cure:age", sprintf("phi_bd[%d]", 10:13))
  pages <- plot(fit, which = c("trace", "density"),
                pars = c("pen_bd", "cure:age"),
                regex_pars = "^phi_bd\\[1[0-3]\\]$",
                main = "Spline part", ylab = "value", plot = FALSE)
  expect_identical(names(pages), c("trace", "density"))
  trace <- pages$trace
  expect_identical(levels(trace$data$parameter), want)
  expect_identical(page_breaks(trace, "colour"), c("1", "2"))
  for (p in pages) {
    expect_s3_class(p, "ggplot")
    expect_identical(p$labels$title, "Spline part")
    expect_identical(p$labels$y, "value")
  }
  # chain 2's pen_bd against the sweeps it was kept at
  two <- trace$data[trace$data$parameter == "pen_bd" &
                      trace$data$chain == "2", ]
  expect_identical(two$value, unname(fit$draws[[2L]][, "pen_bd"]))
  expect_identical(as.double(two$iteration),
                   as.double(seq(fit$settings$kept_from, by = 2,
                                 length.out = nrow(fit$draws[[1L]]))))
  expect_identical(trace$labels$x, "sweep")
  # each chain's density and, in black, that of all the draws together
  dens <- pages$density
  expect_identical(levels(dens$data$Parameter), want)
  expect_identical(page_geoms(dens), c("GeomLine", "GeomLine"))
  all <- ggplot2::layer_data(dens, 2L)
  expect_identical(unique(all$colour), "black")
  expect_identical(unique(all$n), 2L * nrow(fit$draws[[1L]]))
  # by default the reported parameters; one chain needs no legend
  expect_identical(levels(plot(fit, which = "trace")$data$parameter),
                   names(coef(fit)))
  one <- fit
  one$draws <- fit$draws[1L]
  expect_true(page_has_legend(trace))
  for (w in c("trace", "density")) {
    expect_false(page_has_legend(plot(one, which = w)))
  }
})

test_that("the hazard page: the posterior of the log baseline hazard as a band, the event times as a rug", {
  set.seed(6)
  d <- frontend_sim()
  fit <- frontend_quick_fit(d)
  p <- plot(fit, which = "hazard", level = 0.8, time_unit = "years")
  expect_identical(page_geoms(p), c("GeomRibbon", "GeomLine", "GeomRug"))
  # the band of the draws' log hazard at the grid's midpoints, from the
  # spline basis directly
  band <- page_layer(p, "GeomRibbon")
  at <- c(1L, 77L, 200L)
  phi <- as.matrix(fit, pars = fit$names$phi)
  lh <- bspline_basis(band$x[at], 0, fit$design$boundary, fit$design$ndx) %*%
    t(phi)
  q <- apply(lh, 1L, stats::quantile, c(0.1, 0.9))
  expect_equal(band$ymin[at], q[1L, ])
  expect_equal(band$ymax[at], q[2L, ])
  expect_equal(page_layer(p, "GeomLine")$y[at], rowMeans(lh))
  expect_identical(max(band$x), fit$design$threshold * 399 / 400)
  # the events, each on its record's clock, up to the threshold
  events <- d$stop[d$event == 1]
  events <- events[events <= fit$design$threshold]
  expect_true(length(events) > 50L)
  expect_identical(sort(page_layer(p, "GeomRug")$x), sort(events))
  expect_match(p$labels$subtitle,
               "up to the cure threshold [0-9.]+ years: anyone event-free")
  expect_identical(p$labels$x, "time (years)")
  expect_match(p$labels$title, "80% band")
})

test_that("the cure page agrees with predict() and says where the other covariates are held", {
  set.seed(7)
  d <- frontend_sim()
  fit <- frontend_quick_fit(d)
  p <- plot(fit, which = "cure", level = 0.9)
  expect_identical(page_geoms(p), c("GeomRibbon", "GeomLine"))
  nd <- data.frame(age = seq(min(d$age), max(d$age), length.out = 40),
                   stage = factor("I", levels = c("I", "II")))
  want <- predict(fit, nd, type = "cure", level = 0.9)
  band <- page_layer(p, "GeomRibbon")
  expect_identical(band$x, nd$age)
  expect_identical(band$ymin, want$lower)
  expect_identical(band$ymax, want$upper)
  expect_identical(page_layer(p, "GeomLine")$y, want$estimate)
  expect_identical(p$labels$caption,
                   "other cure covariates held at stage = I (first level)")
  expect_identical(c(p$labels$title, p$labels$x),
                   c("Cure probability", "age"))
  # a factor: an interval per level, age at its median
  p <- plot(fit, which = "cure", covariate = "stage", level = 0.9)
  expect_identical(page_geoms(p), "GeomPointrange")
  nd <- data.frame(age = stats::median(d$age), stage = c("I", "II"))
  want <- predict(fit, nd, type = "cure", level = 0.9)
  pr <- page_layer(p, "GeomPointrange")
  expect_identical(pr[c("y", "ymin", "ymax")],
                   data.frame(y = want$estimate, ymin = want$lower,
                              ymax = want$upper))
  expect_identical(p$labels$caption,
                   paste0("other cure covariates held at age = ",
                          format(signif(stats::median(d$age), 4)),
                          " (median)"))
})

test_that("a numeric column the cure formula reads as a factor is plotted at its levels", {
  set.seed(7)
  d <- frontend_sim()
  d$grade <- as.numeric(d$stage == "II") + 1
  fit <- short_run(cure_mcmc(survival::Surv(start, stop, event) ~ age,
                             cure = ~ factor(grade) + age, data = d, id = id,
                             chains = 2, iter = 300, burnin = 100, thin = 2,
                             nbins = 500, verbose = FALSE))
  p <- plot(fit, which = "cure", level = 0.9)
  expect_identical(page_geoms(p), "GeomPointrange")
  nd <- data.frame(grade = c(1, 2), age = stats::median(d$age))
  want <- predict(fit, nd, type = "cure", level = 0.9)
  pr <- page_layer(p, "GeomPointrange")
  expect_identical(pr$x, c(1, 2))
  expect_identical(pr$y, want$estimate)
  # held at its first level, not at a median between levels
  p <- plot(fit, which = "cure", covariate = "age", level = 0.9)
  expect_identical(p$labels$caption,
                   "other cure covariates held at grade = 1 (first level)")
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
  page <- plot(fit, which = "survival", newdata = nd, level = 0.9)
  expect_identical(page_geoms(page),
                   c("GeomRibbon", "GeomLine", "GeomVline"))
  expect_identical(page_breaks(page, "fill"), c("1", "2"))
  ribbon <- page_layer(page, "GeomRibbon")
  expect_identical(ribbon$ymin, p$lower)
  expect_identical(ribbon$ymax, p$upper)
  # Without newdata: each subject's first theta record, from its rows
  # alone, averaged draw by draw, against the Kaplan-Meier curve of the
  # same records; both start at 1.
  avg <- curesampler:::plot_survival_curves(fit, NULL, 0.9)
  rec <- cumsum(d$start == 0)
  first <- d[rec == rec[!duplicated(d$id)][match(d$id, unique(d$id))], ]
  expect_identical(avg$records, c(first = 300L, all = max(rec)))
  expect_true(avg$records[["all"]] > 320L)
  p1 <- predict(fit, first, id = id, type = "survival", average = TRUE,
                times = avg$times, level = 0.9, ndraws = 200)
  expect_equal(avg$bands[[1]], p1[c("estimate", "lower", "upper")],
               ignore_attr = TRUE)
  expect_identical(unlist(avg$bands[[1]][1, ]),
                   c(estimate = 1, lower = 1, upper = 1))
  km <- survival::survfit(survival::Surv(start, stop, event) ~ 1,
                          data = first)
  expect_identical(avg$km$surv, c(1, km$surv))
  # the page: band, the Kaplan-Meier steps, the threshold and the plateau
  # that the average reaches there
  page <- plot(fit, which = "survival", level = 0.9)
  expect_identical(page_geoms(page), c("GeomRibbon", "GeomLine", "GeomStep",
                                       "GeomVline", "GeomHline"))
  expect_identical(page_layer(page, "GeomRibbon")$ymin, p1$lower)
  expect_identical(page_layer(page, "GeomLine")$y, p1$estimate)
  steps <- page_layer(page, "GeomStep")
  expect_identical(steps[c("x", "y")],
                   data.frame(x = c(0, km$time), y = c(1, km$surv)))
  threshold <- fit$design$threshold
  expect_identical(page_layer(page, "GeomVline")$xintercept, threshold)
  at <- predict(fit, first, id = id, type = "survival", average = TRUE,
                times = threshold, level = 0.9, ndraws = 200)
  expect_equal(page_layer(page, "GeomHline")$yintercept, at$estimate)
  expect_identical(page$labels$subtitle,
                   sprintf(paste0("each subject's first theta record ",
                                  "(300 of the %d records), model and ",
                                  "Kaplan-Meier alike"), max(rec)))
  expect_identical(page_breaks(page, "colour"),
                   c("model, average over the first records",
                     "Kaplan-Meier, first records"))
  expect_match(page$labels$caption, "dotted: the cure threshold, [0-9.]+; ")
  # with one theta record a subject, the records are all of the data
  single <- frontend_quick_fit(first)
  page <- plot(single, which = "survival")
  expect_null(page$labels$subtitle)
  expect_identical(page_breaks(page, "colour")[2L],
                   "Kaplan-Meier, fitting data")
  expect_error(plot(fit, which = "survival", newdata = as.matrix(nd)),
               "'newdata' must be a data frame")
})

test_that("a fit without a cure threshold has no threshold or plateau marked", {
  set.seed(8)
  fit <- frontend_quick_fit(cure_threshold = Inf)
  expect_identical(page_geoms(plot(fit, which = "survival")),
                   c("GeomRibbon", "GeomLine", "GeomStep"))
  p <- plot(fit, which = "hazard")
  expect_null(p$labels$subtitle)
  expect_identical(max(page_layer(p, "GeomRibbon")$x),
                   fit$design$tmax * 399 / 400)
})

test_that("one page is a ggplot for the caller to print; several are drawn and returned invisibly, named by page", {
  set.seed(5)
  fit <- frontend_quick_fit()
  nd <- data.frame(age = 0, stage = c("I", "II"), treat = 0)
  expect_identical(plot_pages(one <- withVisible(plot(fit, which = "haz"))),
                   0L)
  expect_true(one$visible)
  expect_s3_class(one$value, "ggplot")
  expect_identical(plot_pages(all <- withVisible(plot(fit))), 5L)
  expect_false(all$visible)
  expect_identical(names(all$value),
                   c("trace", "density", "hazard", "cure", "survival"))
  expect_identical(plot_pages(plot(fit, c("cure", "hazard"), plot = FALSE)),
                   0L)
  # every page builds, as printing needs
  pages <- c(all$value, list(plot(fit, "cure", covariate = "stage"),
                             plot(fit, "survival", newdata = nd)))
  for (p in pages) expect_s3_class(ggplot2::ggplot_build(p), "ggplot_built")
})

test_that("page labels: one for every page or one per page of which, NA the default", {
  set.seed(5)
  fit <- frontend_quick_fit()
  pages <- plot(fit, which = c("hazard", "cure", "survival"),
                main = c("H", NA, "S"), xlab = "X",
                ylab = expression(hat(S)), plot = FALSE)
  main <- vapply(pages, function(p) p$labels$title, "")
  expect_identical(main[c(1, 3)], c(hazard = "H", survival = "S"))
  expect_match(main[[2L]], "^Cure probability")
  for (p in pages) {
    expect_identical(p$labels$x, "X")
    expect_identical(p$labels$y, expression(hat(S)))
  }
  # what ggplot2 changes afterwards wins
  p <- pages$hazard + ggplot2::labs(title = "later")
  expect_identical(p$labels$title, "later")
  cases <- list(
    list(quote(plot(fit, which = c("hazard", "cure"), main = c("a", "b", "c"))),
         paste("'main' must be one string for every page or one per page",
               "of 'which' \\(2: hazard, cure\\)")),
    list(quote(plot(fit, which = "hazard", xlab = 1)),
         "'xlab' must be one string"),
    list(quote(plot(fit, which = "hazard", time_unit = c("d", "y"))),
         "'time_unit' must be one string"),
    list(quote(plot(fit, which = "haz", col = 2, lwd = 3)),
         paste("plot\\(\\) has no arguments 'col', 'lwd'; the pages are",
               "ggplot objects: .* ggplot2::theme\\(\\)")),
    list(quote(plot(fit, which = "hazrd")),
         "'which' must be one or more of \"trace\""),
    list(quote(plot(fit, which = 1)), "'which' must be one or more of"),
    list(quote(plot(fit, which = "hazard", plot = NA)),
         "'plot' must be TRUE or FALSE"),
    list(quote(plot(fit, pars = c("pen_bd", "phi_bd[99]", "age"))),
         paste("'pars' names no parameter 'phi_bd\\[99\\]', 'age'; the fit's",
               "parameters are phi_bd\\[1\\] \\.\\.\\. phi_bd\\[13\\], pen_bd")),
    list(quote(plot(fit, regex_pars = c("^pen", "^zeta"))),
         "'regex_pars' '\\^zeta' matches no parameter"),
    list(quote(plot(fit, pars = 1)), "'pars' must be parameter names"))
  for (case in cases) expect_error(eval(case[[1L]]), case[[2L]])
})

test_that("plots that need the data use the fit's own copy once the data are gone", {
  fit <- local({
    dd <- frontend_sim(150)
    set.seed(3)
    frontend_quick_fit(dd)
  })
  expect_false(exists("dd"))
  pages <- plot(fit, which = c("cure", "survival"), plot = FALSE)
  for (p in pages) expect_s3_class(ggplot2::ggplot_build(p), "ggplot_built")
  expect_error(plot(fit, which = "cure", data = as.matrix(frontend_sim(150))),
               "'data' must be a data frame")
  expect_error(plot(fit, which = "cure", covariate = "treat"),
               "'covariate' must be one of the cure covariates: age, stage")
  bare <- fit
  bare$data <- NULL
  expect_error(plot(bare, which = "cure"), "'data' must be given")
})

test_that("on data simulated from the model the Kaplan-Meier curve of first records lies in the model's band", {
  # several theta records a subject: 60% of the subjects have two
  set.seed(21)
  d <- curesampler:::sim_cure_data(400, p_two = 0.6)
  fit <- short_run(cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
                             cure = ~ age + stage, data = d, id = id,
                             chains = 2, iter = 1000, burnin = 500,
                             verbose = FALSE))
  cv <- curesampler:::plot_survival_curves(fit, NULL, 0.95)
  b <- cv$bands[[1L]]
  km <- stats::stepfun(cv$km$time[-1L], cv$km$surv)(cv$times)
  outside <- pmax(b$lower - km, km - b$upper, 0)
  # a band of a few hundredths (not so wide that anything fits), which the
  # Kaplan-Meier curve leaves by at most a little anywhere
  expect_lt(mean(b$upper - b$lower) / 2, 0.06)
  expect_lt(max(outside), 0.02)
  # whereas all records' Kaplan-Meier against the average over subjects on
  # their last records' clocks is far off
  all <- predict(fit, type = "survival", average = TRUE, times = cv$times,
                 ndraws = 200)
  km_all <- survival::survfit(survival::Surv(start, stop, event) ~ 1, data = d)
  km_all <- stats::stepfun(km_all$time, c(1, km_all$surv))(cv$times)
  expect_gt(max(pmax(all$lower - km_all, km_all - all$upper)), 0.05)
})
