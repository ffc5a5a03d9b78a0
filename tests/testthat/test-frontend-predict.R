test_that("the Laplace transform matches the log-posterior's censored term", {
  # One subject with two theta records: tools = 1.6039475 at frailty (0, 0)
  # gives log L = -1.0513154.
  got <- curesampler:::predict_laplace(1.6039475, 0, 0)
  expect_equal(drop(got), exp(-1.0513154), tolerance = 1e-7)
  expect_identical(drop(curesampler:::predict_laplace(0, 1, -3)), 1)
  # A censored record's term of the compiled log-posterior, log L(tools),
  # at clamped and unclamped frailty indices and a vanishing variance.
  d <- list(number_of_subject = 1, number_of_record_theta = 1,
            number_of_record_cox = 1, number_of_measurement_psubject = 1,
            event = 0, begin = 0, nsplines_bd = 0, rank_penalty = 0,
            sb_bd = double(), sbm_bd = double(), nbins = 1, width = 0.7,
            upto = 1, penalty_bd = double(), x = matrix(0.4), w = matrix(0),
            sd_cov = Inf, sd_frailty = Inf)
  tools <- exp(0.4) * (1 - exp(-0.7))
  for (f in list(c(0.3, 10), c(0.3, 30), c(-0.5, -10), c(-1, 2), c(-30, 0))) {
    s <- list(phi_bd = double(), pen_bd = 1, frailty1 = f[1], frailty2 = f[2],
              beta = 1, lambda = 0)
    expect_equal(drop(curesampler:::predict_laplace(tools, f[1], f[2])),
                 exp(log_posterior(d, s)), tolerance = 1e-13, info = toString(f))
  }
})

test_that("predictions have the right shapes and ranges", {
  set.seed(4)
  fit <- frontend_quick_fit()
  nd <- data.frame(age = c(-1, 0, 1), stage = c("I", "II", "I"), treat = 0)
  # with a cure threshold: the survival at it is the cure probability, and
  # F is 1 there
  cure <- predict(fit, nd, type = "cure")
  expect_named(cure, c("id", "estimate", "lower", "upper", "tau"))
  expect_identical(nrow(cure), 3L)
  expect_true(all(cure$lower <= cure$estimate & cure$estimate <= cure$upper &
                    cure$lower >= 0 & cure$upper <= 1))
  expect_identical(cure$tau, rep(fit$design$threshold, 3))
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
  # Beyond the cure threshold the survival is the cure probability.
  expect_equal(predict(fit, nd, type = "survival", times = 100)$estimate,
               cure$estimate, tolerance = 1e-14)
  expect_error(predict(fit, nd, type = "survival", times = -1), "'times'")
  expect_error(predict(fit, nd[0, ]), "'newdata'")
})

test_that("survival follows a time-varying covariate path", {
  set.seed(5)
  fit <- frontend_quick_fit(cure_threshold = Inf)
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
  pc <- suppressWarnings(predict(fit, two, type = "cure", id = id))
  expect_identical(nrow(pc), 1L)
  one <- suppressWarnings(predict(fit, two[1, ], type = "cure"))
  expect_lt(pc$estimate, one$estimate)
})

# A fit object built by hand: a constant baseline hazard h0 (every spline
# coefficient log h0, and the basis sums to 1), one cure covariate x and
# one latent covariate z, and the given draws (one row each).
hand_fit <- function(h0, beta, lambda, frailty1, frailty2, tmax = 4,
                     formula = survival::Surv(start, stop, event) ~ z) {
  d <- frontend_rows()
  fr <- curesampler:::frame_read(formula, ~ x, d, d$id)
  n <- length(h0)
  draws <- cbind(matrix(log(h0), n, 13), 1, 1, beta, lambda, frailty1,
                 frailty2)
  colnames(draws) <- curesampler:::chain_names(13L, c("(Intercept)", "x"), "z")
  structure(list(
    draws = list(draws),
    names = list(phi = colnames(draws)[1:13],
                 beta = c("cure:(Intercept)", "cure:x"), lambda = "latent:z"),
    design = list(ndx = 10L, order = 2L, boundary = tmax, tmax = tmax,
                  nsplines = 13L),
    terms = fr$terms, xlevels = fr$xlevels, surv = fr$surv,
    response = c("start", "stop", "event"), typical_w = c("latent:z" = 0)),
    class = "cure_mcmc")
}

laplace <- function(s, f1, f2) {
  r1 <- exp(f1)
  r2 <- plogis(f2)
  exp(r2 / (r1 * (1 - r2)) * (1 - (1 + r1 * s / r2)^(1 - r2)))
}

test_that("predictions of a hand-built fit follow the model's closed forms", {
  h0 <- c(0.2, 0.35)
  beta <- rbind(c(0.2, 0.1), c(0.4, -0.1))
  lambda <- c(0.5, -0.5)
  f1 <- c(log(0.5), 0)
  f2 <- c(0, 1)
  fit <- hand_fit(h0, beta, lambda, f1, f2)
  per_draw <- function(fun) vapply(1:2, fun, double(1))
  nd <- data.frame(x = c(1, -2), z = c(0, 1))
  lin <- predict(fit, nd, type = "linear")
  expect_equal(lin$estimate, drop(cbind(1, nd$x) %*% colMeans(beta)),
               tolerance = 1e-14)
  lat <- predict(fit, nd, type = "linear", part = "latent")
  expect_equal(lat$estimate, nd$z * mean(lambda), tolerance = 1e-14)
  cure <- suppressWarnings(predict(fit, nd, type = "cure"))
  for (i in 1:2) {
    theta <- per_draw(function(k) exp(sum(beta[k, ] * c(1, nd$x[i]))))
    cdf <- per_draw(function(k) 1 - exp(-h0[k] * exp(lambda[k] * nd$z[i]) * 4))
    expect_equal(cure$estimate[i], mean(laplace(theta, f1, f2)),
                 tolerance = 1e-12)
    expect_equal(cure$cdf_tau[i], mean(cdf), tolerance = 1e-12)
    expect_equal(cure$surv_tau[i], mean(laplace(theta * cdf, f1, f2)),
                 tolerance = 1e-12)
    # two draws: the 2.5% quantile is 2.5% of the way from the lower one
    v <- sort(laplace(theta, f1, f2))
    expect_equal(cure$lower[i], v[1] + 0.025 * diff(v), tolerance = 1e-12)
  }
  # Survival along a path with two episodes; in the second, z switches on
  # at t = 1, and the first ended at t = 2.
  path <- data.frame(id = 7, start = c(0, 0, 1), stop = c(2, 1, 3.5),
                     event = 0, x = c(1, 0, 0), z = c(0, 0, 1))
  # times between the grid points of the cumulative baseline
  times <- c(0.5013, 1.0027, 2.5011, 4)
  s <- predict(fit, path, type = "survival", id = id, times = times)
  pc <- suppressWarnings(predict(fit, path, type = "cure", id = id))
  for (j in seq_along(times)) {
    t <- times[j]
    val <- per_draw(function(k) {
      earlier <- exp(sum(beta[k, ] * c(1, 1))) * (1 - exp(-h0[k] * 2))
      H <- h0[k] * (min(t, 1) + exp(lambda[k]) * max(t - 1, 0))
      laplace(earlier + exp(beta[k, 1]) * (1 - exp(-H)), f1[k], f2[k])
    })
    expect_equal(s$estimate[j], mean(val), tolerance = 1e-12)
  }
  cure2 <- per_draw(function(k) {
    earlier <- exp(sum(beta[k, ])) * (1 - exp(-h0[k] * 2))
    laplace(earlier + exp(beta[k, 1]), f1[k], f2[k])
  })
  expect_equal(pc$estimate, mean(cure2), tolerance = 1e-12)
  expect_equal(pc$surv_tau, s$estimate[4], tolerance = 1e-12)
})

test_that("a fit whose latent distribution stays far from 1 warns that the cure fraction extrapolates", {
  nd <- data.frame(x = 0, z = 0)
  # h0 0.05 over tau = 4: F(tau) = 0.18.
  short <- hand_fit(c(0.05, 0.05), rbind(c(0, 0), c(0, 0)), c(0, 0),
                    c(0, 0), c(0, 0))
  expect_warning(p <- predict(short, nd, type = "cure"),
                 "F\\(tau\\) = 0.18 .*extrapolates")
  expect_equal(p$cdf_tau, 1 - exp(-0.2), tolerance = 1e-12)
  # Without the latent covariates the warning is about a typical subject.
  expect_warning(p <- predict(short, data.frame(x = 0), type = "cure"),
                 "typical subject")
  expect_true(is.na(p$cdf_tau))
  lines <- curesampler:::summary_follow_up_lines(
    curesampler:::summary_follow_up(short, 0.95))
  expect_match(lines[1], "F\\(tau\\) = 0.181 .*\\[0.181, 0.181\\]")
  expect_match(lines[2], "below 0.95")
  # h0 2 over tau = 4: F(tau) = 1 - e^-8, no warning.
  long <- hand_fit(c(2, 2), rbind(c(0, 0), c(0, 0)), c(0, 0), c(0, 0),
                   c(0, 0))
  expect_silent(predict(long, nd, type = "cure"))
})

test_that("new data are transformed as the fitting data were", {
  d <- frontend_sim()
  set.seed(6)
  fit <- short_run(cure_mcmc(survival::Surv(start, stop, event) ~
                               splines::ns(age, df = 2) + treat,
                             cure = ~ scale(age) + stage, data = d, id = id,
                             chains = 2, iter = 300, burnin = 100, thin = 2,
                             nbins = 500, verbose = FALSE))
  # the rows of three subjects, alone and inside the full data
  few <- d$id %in% unique(d$id)[1:3]
  nd <- d[few, ]
  for (part in c("cure", "latent")) {
    expect_equal(predict(fit, nd, type = "linear", part = part),
                 predict(fit, d, type = "linear", part = part)[few, ],
                 ignore_attr = TRUE, info = part)
  }
  whole <- suppressWarnings(predict(fit, d, type = "cure", id = id))
  alone <- suppressWarnings(predict(fit, nd, type = "cure", id = id))
  expect_equal(alone, whole[1:3, ], ignore_attr = TRUE)
  s_whole <- predict(fit, d, type = "survival", id = id, times = c(1, 3))
  s_alone <- predict(fit, nd, type = "survival", id = id, times = c(1, 3))
  expect_equal(s_alone, s_whole[1:6, ], ignore_attr = TRUE)
  # Without newdata: the fitting data's subjects, as the fit holds them.
  expect_identical(predict(fit, type = "survival", times = c(1, 3)), s_whole)
  expect_identical(suppressWarnings(predict(fit)), whole)
  expect_identical(predict(fit, type = "linear"),
                   predict(fit, d, type = "linear"))
})

test_that("paths of newdata are checked as the fitting data are", {
  fit <- hand_fit(c(0.2, 0.35), rbind(c(0.2, 0.1), c(0.4, -0.1)), c(0.5, -0.5),
                  c(0, 0), c(0, 0))
  ok <- data.frame(id = c(1, 1, 2), start = c(0, 1, 0), stop = c(1, 2, 3),
                   event = 0, x = 1, z = 0)
  edit <- function(f) f(ok)
  cases <- list(
    "not contiguous" = edit(function(d) d[c(1, 3, 2), ]),
    "out of time order" = data.frame(id = 1, start = c(0, 2, 1),
                                     stop = c(1, 3, 2), event = 0, x = 1, z = 0),
    "overlap" = edit(function(d) { d$start[2] <- 0.5; d }),
    "gap" = edit(function(d) { d$start[2] <- 1.5; d }),
    "late first start" = edit(function(d) { d$start[3] <- 0.5; d }),
    "cure covariate changes" = edit(function(d) { d$x[2] <- 2; d }),
    "stop before start" = edit(function(d) { d$stop[3] <- -1; d }))
  for (nm in names(cases)) {
    d <- cases[[nm]]
    fitting <- tryCatch(cure_mcmc(survival::Surv(start, stop, event) ~ z,
                                  cure = ~ x, data = d, id = id, iter = 10,
                                  verbose = FALSE),
                        error = conditionMessage)
    want <- sub("'data'", "'newdata'", fitting, fixed = TRUE)
    for (type in c("survival", "cure")) {
      expect_error(predict(fit, d, type = type, id = id, times = 1), want,
                   fixed = TRUE, info = paste(nm, type))
    }
  }
  # Without an id each theta record is a subject: its rows must be in order.
  expect_error(predict(fit, cases[["out of time order"]], type = "survival"),
               "row 3 .*out of time order")
})

test_that("a transformed response is evaluated on newdata", {
  args <- list(h0 = c(0.2, 0.35), beta = rbind(c(0.2, 0.1), c(0.4, -0.1)),
               lambda = c(0.5, -0.5), frailty1 = c(log(0.5), 0),
               frailty2 = c(0, 1))
  plain <- do.call(hand_fit, args)
  scaled <- do.call(hand_fit, c(args, list(
    formula = survival::Surv(start / 10, stop / 10, event) ~ z)))
  path <- data.frame(id = 7, start = c(0, 0, 1), stop = c(2, 1, 3.5),
                     event = 0, x = c(1, 0, 0), z = c(0, 0, 1))
  raw <- path
  raw$start <- raw$start * 10
  raw$stop <- raw$stop * 10
  times <- c(0.5, 1.5, 3)
  expect_equal(predict(scaled, raw, type = "survival", id = id, times = times),
               predict(plain, path, type = "survival", id = id, times = times))
  expect_equal(suppressWarnings(predict(scaled, raw, type = "cure", id = id)),
               suppressWarnings(predict(plain, path, type = "cure", id = id)))
})

test_that("an earlier theta record must end within the follow-up of the fit", {
  fit <- hand_fit(c(0.2, 0.35), rbind(c(0.2, 0.1), c(0.4, -0.1)), c(0.5, -0.5),
                  c(0, 0), c(0, 0))
  path <- data.frame(id = 1, start = c(0, 0), stop = c(6, 9), x = 0, z = 0)
  for (type in c("survival", "cure")) {
    expect_error(predict(fit, path, type = type, id = id, times = 1),
                 "row 1 .*earlier theta record runs to 6, beyond the end of follow-up of the fit \\(4\\)",
                 info = type)
  }
  # The last record's rows may run beyond it: only their part before the
  # times asked for counts.
  path$stop[1] <- 3.9
  expect_identical(nrow(predict(fit, path, type = "survival", id = id,
                                times = c(1, 4))), 2L)
})

test_that("bad arguments of predict() are named", {
  fit <- hand_fit(c(0.2, 0.35), rbind(c(0.2, 0.1), c(0.4, -0.1)), c(0.5, -0.5),
                  c(0, 0), c(0, 0))
  flat <- data.frame(id = c(1, 1), x = c(0, 1), z = 0)
  path <- data.frame(id = c(3, 3), start = c(0, 1), stop = c(1, 2), x = 0,
                     z = c(0, 1))
  cases <- list(
    list(quote(predict(fit, path, type = "survival", times = numeric(0))),
         "'times' must be one or more numbers"),
    list(quote(predict(fit, path, type = "survival", times = NA_real_)),
         "'times' must be"),
    list(quote(predict(fit, as.matrix(path))),
         "'newdata' must be a data frame, not a matrix"),
    list(quote(predict(fit, flat, id = id)),
         "'id' groups rows of 'newdata' into subjects, but without the start and stop times of the fit \\(start, stop\\)"),
    list(quote(predict(fit, path, id = "patient")),
         "'id' names no column of 'newdata': patient"),
    list(quote(predict(fit, path, id = 1:3)),
         "'id' must have one value per row of 'newdata' \\(2\\)"),
    list(quote(predict(fit, path[, -2], type = "survival")),
         "'newdata' has stop but not start"))
  for (cs in cases) {
    expect_error(eval(cs[[1]]), cs[[2]], info = deparse(cs[[1]]))
  }
  # id as a column name, as cure_mcmc() takes it
  expect_identical(predict(fit, path, type = "survival", id = "id", times = 1),
                   predict(fit, path, type = "survival", id = id, times = 1))
  # a hand-made fit holds no data
  expect_error(predict(fit), "'newdata' must be given")
})

test_that("survival is the same whether the subjects come in one block or many", {
  set.seed(8)
  n <- 40
  h0 <- runif(30, 0.1, 0.4)
  fit <- hand_fit(h0, cbind(rnorm(30), rnorm(30)), rnorm(30), rnorm(30, -1),
                  rnorm(30))
  nd <- data.frame(id = rep(seq_len(n), each = 3), start = c(0, 0, 1.5),
                   stop = c(1, 1.5, 5), x = rep(rnorm(n), each = 3),
                   z = rnorm(3 * n))
  nd$x[nd$start == 0 & nd$stop == 1.5] <- 0.3
  nd$x[nd$start == 1.5] <- 0.3
  o <- curesampler:::predict_draws(fit, 100)
  paths <- curesampler:::predict_paths(fit, nd, nd$id)
  w <- curesampler:::predict_matrix(fit, nd, "latent")
  base <- curesampler:::predict_baseline(fit, o)
  one <- curesampler:::predict_survival(paths, w, o, base, c(0.7, 2, 3.3),
                                        function(s, rows) s)
  many <- curesampler:::predict_survival(paths, w, o, base, c(0.7, 2, 3.3),
                                         function(s, rows) s, cells = 200)
  expect_identical(length(one), 1L)
  expect_gt(length(many), 10L)
  expect_identical(do.call(rbind, many), one[[1]])
  # each subject on its own gives its rows of the whole
  for (i in c(1, 17, n)) {
    alone <- predict(fit, nd[nd$id == i, ], type = "survival", id = id,
                     times = c(0.7, 2, 3.3))
    whole <- predict(fit, nd, type = "survival", id = id, times = c(0.7, 2, 3.3))
    expect_equal(alone, whole[whole$id == i, ], ignore_attr = TRUE)
  }
})

test_that("predictions for thousands of subjects and hundreds of draws have a row each", {
  # (how long they take is bench/predict.R's business)
  set.seed(9)
  k <- 500
  fit <- hand_fit(runif(k, 0.1, 0.4), cbind(rnorm(k), rnorm(k)), rnorm(k),
                  rnorm(k, -1), rnorm(k))
  n <- 2000L
  nd <- data.frame(id = rep(seq_len(n), each = 2), start = c(0, 1),
                   stop = c(1, 3), x = rep(rnorm(n), each = 2), z = rnorm(2 * n))
  s <- predict(fit, nd, type = "survival", id = id, times = c(1, 2, 3))
  expect_identical(nrow(s), 3L * n)
  expect_true(all(diff(matrix(s$estimate, 3)) <= 0))
  p <- suppressWarnings(predict(fit, nd, type = "cure", id = id))
  expect_identical(nrow(p), n)
  expect_true(all(p$estimate <= s$estimate[s$time == 3]))
})

test_that("a mistyped or missing column of newdata is named with what the fit expects", {
  set.seed(7)
  fit <- frontend_quick_fit(cure_threshold = Inf)
  nd <- data.frame(id = 1, start = 0, stop = 3, event = 0, age = 0.5,
                   stage = factor("II", levels = c("I", "II")), treat = 1)
  edit <- function(col, value) {
    d <- nd
    d[[col]] <- value
    d
  }
  cases <- list(
    list(edit("stage", 2L), "column 'stage' of 'newdata' must be a factor or text with levels I, II, as in the data the model was fitted to; it is numeric (2)"),
    list(edit("age", "0.5"), "column 'age' of 'newdata' must be numeric, as in the data the model was fitted to; it is text (\"0.5\")"),
    list(edit("treat", TRUE), "column 'treat' of 'newdata' must be numeric, as in the data the model was fitted to; it is logical (TRUE)"),
    list(edit("stage", "III"), "column 'stage' of 'newdata' has level \"III\" that the data the model was fitted to do not have; its levels are I, II"),
    list(nd[names(nd) != "stage"], "'newdata' has no column stage: give every cure covariate of the fit (age, stage)"),
    list(nd[names(nd) != "treat"], "'newdata' has no column treat: give every latent-time covariate of the fit (age, treat)"))
  calls <- list(
    function(d) predict(fit, d, type = "survival", times = 1),
    function(d) posterior_epred(fit, d, times = 1),
    function(d) posterior_predict(fit, d, ndraws = 2))
  for (cs in cases) {
    for (f in calls) {
      expect_error(f(cs[[1]]), cs[[2]], fixed = TRUE, info = cs[[2]])
    }
  }
  # each part checks its own covariates: the cure probability and the cure
  # part's linear predictor need no latent-time ones
  expect_error(suppressWarnings(predict(fit, edit("stage", 2L))),
               cases[[1]][[2]], fixed = TRUE)
  expect_error(predict(fit, edit("age", "0.5"), type = "linear"),
               cases[[2]][[2]], fixed = TRUE)
  expect_error(predict(fit, edit("treat", TRUE), type = "linear",
                       part = "latent"), cases[[3]][[2]], fixed = TRUE)
  cure_only <- nd[c("age", "stage")]
  expect_identical(nrow(suppressWarnings(predict(fit, cure_only))), 1L)
  expect_identical(dim(predict(fit, cure_only, type = "linear")), c(1L, 3L))
  # text for a factor, and a factor with the levels in another order, are
  # what the fit coded
  same <- predict(fit, nd, type = "survival", times = 1)
  expect_identical(predict(fit, edit("stage", "II"), type = "survival",
                           times = 1), same)
  expect_identical(predict(fit, edit("stage", factor("II")),
                           type = "survival", times = 1), same)
})
