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

# The pages that expr draws, each the list of its display list's calls:
# a page is taken when the next plot.new() would start another.
plot_record <- function(expr) {
  pages <- list()
  grab <- function() {
    p <- grDevices::recordPlot()[[1L]]
    names <- vapply(p, function(e) e[[2L]][[1L]]$name, "")
    if ("C_plot_new" %in% names) {
      pages[[length(pages) + 1L]] <<- lapply(p, function(e) {
        list(name = e[[2L]][[1L]]$name, args = e[[2L]][-1L])
      })
    }
  }
  old <- getHook("before.plot.new")
  setHook("before.plot.new", function() if (graphics::par("page")) grab(),
          "append")
  grDevices::pdf(NULL)
  grDevices::dev.control("enable")
  on.exit({
    setHook("before.plot.new", old, "replace")
    grDevices::dev.off()
  })
  force(expr)
  grab()
  pages
}

# The arguments of a page's calls of one graphics primitive.
page_calls <- function(page, name) {
  lapply(Filter(function(e) e$name == name, page), `[[`, "args")
}

# All the strings a page writes: titles, margin texts and legends.
page_text <- function(page) {
  calls <- c(page_calls(page, "C_title"), page_calls(page, "C_mtext"),
             page_calls(page, "C_text"))
  unlist(lapply(calls, function(a) unlist(Filter(is.character, a))))
}

# The panel titles (the `main` of each C_title) of a page, in order.
page_titles <- function(page) {
  vapply(page_calls(page, "C_title"), function(a) {
    if (is.character(a[[1L]])) a[[1L]] else NA_character_
  }, "")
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
  page <- plot_record(plot(fit, which = "survival"))[[1L]]
  expect_true(all(c(sprintf(paste0("each subject's first theta record ",
                                   "(300 of the %d records), model and ",
                                   "Kaplan-Meier alike"), max(rec)),
                    "Kaplan-Meier, first records") %in% page_text(page)))
  # with one theta record a subject, the records are all of the data
  single <- frontend_quick_fit(first)
  page <- plot_record(plot(single, which = "survival"))[[1L]]
  expect_false(any(grepl("first", page_text(page))))
  expect_true("Kaplan-Meier, fitting data" %in% page_text(page))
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

test_that("trace and density pages show the parameters asked for, spline part included, with a chain legend", {
  set.seed(4)
  fit <- frontend_quick_fit()
  want <- c("pen_bd", "cure:age", sprintf("phi_bd[%d]", 10:13))
  pages <- plot_record(plot(fit, which = c("trace", "density"),
                            pars = c("pen_bd", "cure:age"),
                            regex_pars = "^phi_bd\\[1[0-3]\\]$",
                            main = "Spline part", ylab = "value"))
  expect_identical(length(pages), 2L)
  for (k in 1:2) {
    titles <- page_calls(pages[[k]], "C_title")
    expect_identical(vapply(titles, `[[`, "", 1L), want)
    expect_true(all(vapply(titles, `[[`, "", 4L) == "value"))
    expect_true(all(c("Spline part", "chain 1", "chain 2") %in%
                      page_text(pages[[k]])))
  }
  expect_true("all chains" %in% page_text(pages[[2L]]))
  # the first trace panel draws pen_bd, chain by chain, against the sweeps
  xy <- page_calls(pages[[1L]], "C_plotXY")[1:2]
  for (k in 1:2) {
    expect_identical(xy[[k]][[1L]]$y, unname(fit$draws[[k]][, "pen_bd"]))
  }
  expect_identical(xy[[1L]][[1L]]$x,
                   as.double(seq(fit$settings$kept_from, by = 2,
                                 length.out = nrow(fit$draws[[1L]]))))
  # by default the reported parameters, the sweeps labelled, no page title;
  # one chain needs no legend
  default <- plot_record(plot(fit, which = "trace"))[[1L]]
  titles <- page_calls(default, "C_title")
  expect_identical(vapply(titles, `[[`, "", 1L), names(coef(fit)))
  expect_identical(titles[[1L]][[3L]], "sweep")
  one <- fit
  one$draws <- fit$draws[1L]
  expect_false(any(grepl("chain", page_text(
    plot_record(plot(one, which = "density"))[[1L]]))))
})

test_that("page labels: one for every page or one per page of which, NA the default", {
  set.seed(5)
  fit <- frontend_quick_fit()
  pages <- plot_record(plot(fit, which = c("hazard", "cure", "survival"),
                            main = c("H", NA, "S"), xlab = "X",
                            ylab = expression(hat(S))))
  expect_identical(length(pages), 3L)
  main <- vapply(pages, function(p) page_calls(p, "C_title")[[1L]][[1L]], "")
  expect_identical(main[c(1, 3)], c("H", "S"))
  expect_match(main[2L], "^Cure probability")
  for (p in pages) {
    a <- page_calls(p, "C_title")[[1L]]
    expect_identical(a[[3L]], "X")
    expect_identical(a[[4L]], expression(hat(S)))
  }
  # the time axes take the unit, as does the cure threshold
  h <- plot_record(plot(fit, which = c("hazard", "survival"),
                        time_unit = "years"))
  for (p in h) expect_identical(page_calls(p, "C_title")[[1L]][[3L]],
                                "time (years)")
  expect_true(any(grepl("threshold [0-9.]+ years", page_text(h[[1L]]))))
  cases <- list(
    list(quote(plot(fit, which = c("hazard", "cure"), main = c("a", "b", "c"))),
         paste("'main' must be one string for every page or one per page",
               "of 'which' \\(2: hazard, cure\\)")),
    list(quote(plot(fit, which = "hazard", xlab = 1)),
         "'xlab' must be one string"),
    list(quote(plot(fit, which = "hazard", time_unit = c("d", "y"))),
         "'time_unit' must be one string"),
    list(quote(plot(fit, which = "haz", col = 2, lwd = 3)),
         paste("plot\\(\\) has no arguments 'col', 'lwd'; graphical",
               "parameters .* par\\(\\)")),
    list(quote(plot(fit, which = "hazrd")),
         "'which' must be one or more of \"trace\""),
    list(quote(plot(fit, which = 1)), "'which' must be one or more of"),
    list(quote(plot(fit, pars = c("pen_bd", "phi_bd[99]", "age"))),
         paste("'pars' names no parameter 'phi_bd\\[99\\]', 'age'; the fit's",
               "parameters are phi_bd\\[1\\] \\.\\.\\. phi_bd\\[13\\], pen_bd")),
    list(quote(plot(fit, regex_pars = c("^pen", "^zeta"))),
         "'regex_pars' '\\^zeta' matches no parameter"),
    list(quote(plot(fit, pars = 1)), "'pars' must be parameter names"))
  grDevices::pdf(NULL)
  on.exit(grDevices::dev.off())
  for (case in cases) expect_error(eval(case[[1L]]), case[[2L]])
})

test_that("the hazard page has the event times as a rug, on their records' clocks", {
  set.seed(6)
  d <- frontend_sim()
  fit <- frontend_quick_fit(d)
  page <- plot_record(plot(fit, which = "hazard"))[[1L]]
  at <- lapply(page_calls(page, "C_axis"), `[[`, 2L)
  events <- d$stop[d$event == 1]
  events <- events[events <= fit$design$threshold]
  expect_true(length(events) > 50L)
  expect_true(any(vapply(at, function(a) identical(sort(a), sort(events)),
                         TRUE)))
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
