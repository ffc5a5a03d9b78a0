# Sufficient follow-up: the plateau after the last event, Maller and Zhou's
# test, the Kaplan-Meier estimate at a time, and the lines and advice that
# summary() prints from them.

test_that("the statistics match values worked out by hand", {
  cases <- list(
    # Times 1..10, events at 1, 2, 4, 5, 7: t_star = 7, tau = 10, share 0.3,
    # beyond 8, 9, 10. The window (4, 7] drops the event at its lower end 4
    # and keeps t_star: N = 2 (5 and 7), alpha = 0.8^10.
    list(time = 1:10, event = c(1, 1, 0, 1, 1, 0, 1, 0, 0, 0),
         t_star = 7, tau = 10, share = 0.3, n_beyond = 3L, n_window = 2L,
         alpha = 0.8^10),
    # An event tied with a censoring at t_star = 3: the censored subject at
    # 3 is not beyond it, and the window (2, 3] keeps the event: N = 1,
    # alpha = 0.75^4.
    list(time = c(1, 3, 3, 4), event = c(1, 0, 1, 0),
         t_star = 3, tau = 4, share = 0.25, n_beyond = 1L, n_window = 1L,
         alpha = 0.75^4),
    # The last event ends follow-up: no plateau, the window (5, 5] is
    # empty, N = 0 and alpha is exactly 1.
    list(time = c(2, 3, 5), event = c(0, 1, 1),
         t_star = 5, tau = 5, share = 0, n_beyond = 0L, n_window = 0L,
         alpha = 1)
  )
  for (cs in cases) {
    fu <- follow_up_stats(cs$time, cs$event)
    info <- paste("times", paste(cs$time, collapse = " "))
    expect_equal(fu$t_star, cs$t_star, info = info)
    expect_equal(fu$tau, cs$tau, info = info)
    expect_equal(fu$share, cs$share, info = info)
    expect_equal(fu$n_beyond, cs$n_beyond, info = info)
    expect_equal(fu$n, length(cs$time), info = info)
    expect_equal(fu$n_window, cs$n_window, info = info)
    expect_equal(fu$alpha, cs$alpha, info = info)
    expect_identical(fu$sufficient, cs$alpha < 0.05, info = info)
  }
  expect_identical(follow_up_stats(c(2, 3, 5), c(0, 1, 1))$alpha, 1)

  none <- follow_up_stats(c(4, 6, 9), c(0, 0, 0))
  expect_identical(none$t_star, NA_real_)
  expect_identical(none$alpha, NA_real_)
  expect_equal(none$n_window, 0)
  expect_equal(none$n_beyond, 3)
  expect_equal(none$tau, 9)
})

test_that("colon recurrence has sufficient follow-up and veteran has none", {
  rec <- subset(survival::colon, etype == 1)
  fu <- follow_up_stats(rec$time, rec$status)
  expect_equal(fu$t_star, 2695)
  expect_equal(fu$tau, 3329)
  expect_equal(fu$n, 929)
  expect_equal(fu$n_beyond, 83)
  expect_equal(fu$n_window, 6)
  expect_equal(fu$alpha, (1 - 6 / 929)^929)
  expect_identical(signif(fu$alpha, 2), 0.0024)
  expect_true(fu$sufficient)
  lines <- follow_up_lines(fu)
  expect_identical(lines[1], paste0(
    "Follow-up: last event at 2695, end of follow-up 3329; the plateau ",
    "covers 19% of follow-up, with 83 subjects followed beyond the last ",
    "event"))
  expect_match(lines[2], "6 events in (2061, 2695], alpha = 0.0024 (below",
               fixed = TRUE)

  vet <- survival::veteran
  fu <- follow_up_stats(vet$time, vet$status)
  expect_equal(fu$t_star, 999)
  expect_equal(fu$tau, 999)
  expect_equal(fu$n_beyond, 0)
  expect_identical(fu$alpha, 1)
  expect_false(fu$sufficient)
  expect_match(follow_up_lines(fu)[2], "alpha = 1 (not below 0.05",
               fixed = TRUE)
})

test_that("the lines say when there are no events", {
  lines <- follow_up_lines(follow_up_stats(c(4, 6, 9), c(0, 0, 0)))
  expect_length(lines, 1L)
  expect_match(lines, "no events: the cure fraction is not identified")
  expect_match(lines, "end of follow-up 9")
})

test_that("km_at is survfit's estimate and log interval at t", {
  rec <- subset(survival::colon, etype == 1)
  for (level in c(0.95, 0.8)) {
    fit <- survival::survfit(survival::Surv(time, status) ~ 1, data = rec,
                             conf.int = level)
    for (t in c(365, 2000.5)) {
      s <- summary(fit, times = t)
      k <- km_at(rec$time, rec$status, t, level = level)
      expect_identical(names(k), c("estimate", "lower", "upper"))
      expect_identical(unname(k), c(s$surv, s$lower, s$upper))
    }
  }
  # Past the end of follow-up the curve stays at its last value.
  expect_identical(km_at(rec$time, rec$status, 5000),
                   km_at(rec$time, rec$status, 3329))
})

test_that("alpha is printed with the digits its comparison with 0.05 needs", {
  cases <- list(
    list(x = 0.0024, bound = 0.05, shown = "0.0024"),
    list(x = 0.04946, bound = 0.05, shown = "0.049"),
    list(x = 0.04973, bound = 0.05, shown = "0.0497"),
    list(x = 0.049996, bound = 0.05, shown = "0.049996"),
    list(x = 0.0502, bound = 0.05, shown = "0.0502"),
    list(x = 0.05, bound = 0.05, shown = "0.05"),
    list(x = 1, bound = 0.05, shown = "1"),
    list(x = 5.7e-16, bound = 0.05, shown = "5.7e-16"),
    # rounding to 2 digits (0.05) would carry x past a bound between them
    list(x = 0.0496, bound = 0.04965, shown = "0.0496"))
  for (cs in cases) {
    expect_identical(format_against(cs$x, cs$bound), cs$shown,
                     info = format(cs$x, digits = 15))
  }
  # Whatever the distance from the bound, the printed value lies on x's side.
  set.seed(2)
  x <- 0.05 * (1 + c(-1, 1) * 10^-stats::runif(200, 1, 12))
  shown <- vapply(x, format_against, "", bound = 0.05)
  expect_identical(as.numeric(shown) < 0.05, x < 0.05)
  expect_true(all(as.numeric(shown) != 0.05))
})

test_that("the test's line and the count past the last event agree", {
  lung <- survival::lung
  gbsg <- survival::gbsg
  vet <- survival::veteran
  rec <- subset(survival::colon, etype == 1)
  cases <- list(
    # alpha 0.018 but 3 subjects past the last event
    list(fu = follow_up_stats(lung$time, lung$status - 1),
         has = c("alpha = 0.018 (below 0.05", "has levelled off",
                 "but only 3 subjects are followed into the plateau",
                 "rests on few subjects"),
         not = "plateau's height"),
    # 0.04946: two digits suffice, and 8 subjects are few
    list(fu = follow_up_stats(gbsg$rfstime, gbsg$status),
         has = c("alpha = 0.049 (below 0.05", "but only 8 subjects"),
         not = "plateau's height"),
    list(fu = follow_up_stats(rec$time, rec$status),
         has = c("alpha = 0.0024 (below 0.05", "has levelled off",
                 "rests on the 83 subjects followed into the plateau"),
         not = "few subjects"),
    list(fu = follow_up_stats(vet$time, vet$status),
         has = c("alpha = 1 (not below 0.05", "there is no plateau",
                 "no evidence that follow-up is sufficient"),
         not = c("levelled off", "followed into")),
    # a plateau with one subject in it and a single event before it: alpha
    # 0.8^5, no evidence, and few subjects
    list(fu = follow_up_stats(c(1, 2, 3, 4, 6), c(0, 0, 0, 1, 0)),
         has = c("alpha = 0.33 (not below 0.05", "levelled off rather than paused",
                 "and only 1 subject is followed into the plateau"),
         not = c("but only", "has levelled off,")))
  for (cs in cases) {
    line <- follow_up_lines(cs$fu)[2]
    for (h in cs$has) expect_match(line, h, fixed = TRUE, info = h)
    for (n in cs$not) expect_no_match(line, n, fixed = TRUE)
  }
})

test_that("the advice offers only thresholds the fit accepts", {
  # t_star 2695.37 and tau 3329.5: the range keeps their digits.
  time <- c(100, 2695.37, 3000, 3329.5)
  rec <- subset(survival::colon, etype == 1)
  expect_null(follow_up_advice(list(n_beyond = 10)))
  expect_null(follow_up_advice(follow_up_stats(rec$time, rec$status)))
  cases <- list(
    list(time = time, event = c(1, 1, 0, 0), who = "Only 2 subjects were"),
    list(time = c(1, 2, 3), event = c(0, 1, 0), who = "Only 1 subject was"),
    list(time = c(1, 2, 3), event = c(0, 0, 1), who = "No subject was"))
  for (cs in cases) {
    fu <- follow_up_stats(cs$time, cs$event)
    a <- follow_up_advice(fu)
    expect_match(a, cs$who, fixed = TRUE)
    expect_match(a, "cure_threshold = Inf and read the population survival at the end of follow-up (predict(type = \"cure\"), column surv_tau)",
                 fixed = TRUE)
    expect_match(a, "Kaplan-Meier estimate at the threshold, which summary() prints",
                 fixed = TRUE)
    expect_no_match(a, "before which")
    range <- regmatches(a, regexec("cure_threshold above ([0-9.]+), at most ([0-9.]+)", a))[[1]]
    if (fu$n_beyond == 0L) {
      # no later threshold within follow-up exists
      expect_length(range, 0L)
      next
    }
    expect_identical(as.numeric(range[2:3]), c(fu$t_star, fu$tau))
    for (th in c(fu$t_star, (fu$t_star + fu$tau) / 2, fu$tau)) {
      expect_silent(v <- fit_threshold(th, "adaptive", fu))
      expect_identical(v, th)
    }
    expect_error(fit_threshold(fu$t_star * (1 - 1e-9), "adaptive", fu),
                 "must not be below the largest event time")
  }
})

test_that("a Kaplan-Meier estimate of 0 is printed as what it is", {
  vet <- survival::veteran
  km <- km_at(vet$time, vet$status, 999)
  expect_identical(unname(km), c(0, NA, NA))
  cu <- list(threshold = 999, given = FALSE,
             follow_up = follow_up_stats(vet$time, vet$status),
             fraction = c(estimate = 0.0123, lower = 0.004, upper = 0.03),
             km = km, level = 0.9, episodes = FALSE)
  line <- summary_cure_lines(cu)[2]
  expect_identical(line, paste0(
    "Cure fraction of the sample (mean cure probability over the subjects): ",
    "0.012 [0.004, 0.030] (90% interval); Kaplan-Meier at time 999: 0 (no ",
    "subject event-free at time 999)"))
  cu$threshold <- 500
  cu$km <- km_at(vet$time, vet$status, 500)
  expect_true(endsWith(summary_cure_lines(cu)[2], paste0(
    "[0.004, 0.030]; Kaplan-Meier at time 500: 0.036 [0.014, 0.093] (90% ",
    "intervals)")))
})

test_that("bad times and events are refused with the argument named", {
  cases <- list(
    list(time = c(1, 2), event = 1, msg = "'event' \\(length 1\\)"),
    list(time = numeric(), event = numeric(), msg = "'time' must be a non-empty"),
    list(time = c("1", "2"), event = c(0, 1), msg = "'time' must be"),
    list(time = c(1, -2), event = c(0, 1), msg = "'time' must hold finite"),
    list(time = c(1, NA), event = c(0, 1), msg = "'time' must hold finite"),
    list(time = c(1, Inf), event = c(0, 1), msg = "'time' must hold finite"),
    list(time = c(1, 2), event = c(0, 2), msg = "'event' must be 0"),
    list(time = c(1, 2), event = c(0, NA), msg = "'event' must be 0"),
    list(time = c(1, 2), event = c("0", "1"), msg = "'event' must be a numeric")
  )
  for (cs in cases) {
    expect_error(follow_up_stats(cs$time, cs$event), cs$msg)
    expect_error(km_at(cs$time, cs$event, 1), cs$msg)
  }
  expect_error(km_at(1:3, c(1, 0, 1), c(1, 2)), "'t' must be a single")
  expect_error(km_at(1:3, c(1, 0, 1), 1, level = 95), "'level' must be")
})
