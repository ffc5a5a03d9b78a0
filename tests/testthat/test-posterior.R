# The log-posterior, through the .Call shim (as a host calls it) and through
# log_posterior().

C_logpost_call <- curesampler:::C_logpost_call

logpost_shim <- function(args) do.call(.Call, c(list(C_logpost_call), args))
lp <- function(d, s) logpost_shim(curesampler:::logpost_args(d, s))

one_subject_layout <- function() {
  list(number_of_subject = 1, number_of_record_theta = 2,
       number_of_record_cox = 3, number_of_measurement_psubject = 3,
       event = c(0, 0, 1), begin = c(0, 1, 0), nsplines_bd = 1,
       rank_penalty = 1, sb_bd = matrix(2, 3, 1), sbm_bd = matrix(0, 4, 1),
       nbins = 4, width = 0.25, upto = c(2, 4, 3), penalty_bd = matrix(1),
       x = matrix(c(0, 1)), w = matrix(c(0, 1, 0)), sd_cov = 1,
       sd_frailty = 1)
}
one_subject_state <- function() {
  list(phi_bd = 0.5, pen_bd = 2, frailty1 = 0, frailty2 = 0, beta = 0.5,
       lambda = 0.5)
}

# One subject, one Cox record, one theta record: a fixture whose value is a
# closed form in the frailty parameters. No priors (infinite sd), no penalty.
one_record <- function(event = 0, width = 0.5, xb = 0, wl = 0) {
  list(number_of_subject = 1, number_of_record_theta = 1,
       number_of_record_cox = 1, number_of_measurement_psubject = 1,
       event = event, begin = 0, nsplines_bd = 0, rank_penalty = 0,
       sb_bd = double(), sbm_bd = double(), nbins = 2, width = width,
       upto = 2, penalty_bd = double(), x = matrix(xb), w = matrix(wl),
       sd_cov = Inf, sd_frailty = Inf)
}
one_state <- function(frailty1 = 0, frailty2 = 0, beta = 1, lambda = 1) {
  list(phi_bd = double(), pen_bd = 1, frailty1 = frailty1,
       frailty2 = frailty2, beta = beta, lambda = lambda)
}

test_that("one subject, two theta records: closed form for an event and for censoring", {
  d <- one_subject_layout()
  s <- one_subject_state()
  # The same numbers in closed form.
  e <- exp(1)
  s1 <- exp(-(0.5 + 0.5 * sqrt(e)))
  s2 <- exp(-0.75)
  tools <- (1 - s1) + (1 - s2) * sqrt(e)
  z <- tools / 0.5 + 1
  loglaplace <- 1 - sqrt(z)
  logd1 <- 0.5 + log(s2 * e) - 0.5 * log(z) + loglaplace
  expect_equal(lp(d, s), logd1 - 0.5, tolerance = 1e-13)
  expect_equal(lp(d, s), -1.5197967, tolerance = 1e-7 / 1.52)
  expect_identical(log_posterior(d, s), lp(d, s))
  d$event[3] <- 0
  expect_equal(lp(d, s), loglaplace - 0.5, tolerance = 1e-13)
  expect_equal(lp(d, s), -1.5513154, tolerance = 1e-7 / 1.55)
  # Only the last record's event indicator is read.
  d$event[1:2] <- c(1, 0.3)
  expect_equal(lp(d, s), loglaplace - 0.5, tolerance = 1e-13)
})

test_that("a random layout agrees with a plain R formulation of the model", {
  set.seed(20240601)
  d <- curesampler:::sim_layout(n = 300, max_theta = 4, max_cox = 4)
  s <- sim_state(d)
  expect_gt(d$number_of_record_theta, 2 * d$number_of_subject)
  expect_true(any(is.nan(d$begin)) && any(d$begin == -3.5, na.rm = TRUE))
  v <- log_posterior(d, s)
  expect_equal(v, ref_log_posterior(d, s), tolerance = 1e-12)
  # Clamped repf2 and a subject made of a single record on both sides.
  s$frailty2 <- 8
  expect_equal(lp(d, s), ref_log_posterior(d, s), tolerance = 1e-12)
})

test_that("log_posterior() evaluates its layout's model: the threshold and the frailty choice", {
  set.seed(20260105)
  for (cured in c(FALSE, TRUE)) {
    for (fr in c(TRUE, FALSE)) {
      info <- paste("threshold", cured, "frailty", fr)
      d <- if (cured) cured_layout(60) else curesampler:::sim_layout(n = 60, max_theta = 3)
      if (!fr) d$frailty <- FALSE
      for (k in 1:4) {
        s <- sim_state(d)
        if (!fr) s$frailty1 <- s$frailty2 <- 0
        v <- log_posterior(d, s)
        # the draws' evaluator, which log_lik() and the sampler's checks use
        expect_identical(v, ll_eval(d, s, fr)[[1]], info = info)
        expect_equal(v, ref_log_posterior(d, s, frailty = fr),
                     tolerance = 1e-12, info = info)
        if (fr && !cured) {
          # the model of logpost_'s arguments, to the bit
          expect_identical(v, lp(d, s), info = info)
        } else {
          # logpost_ has neither option: a finite last bin past T, and the
          # frailty's Laplace transform
          expect_gt(abs(v - lp(d, s)), 1e-6)
        }
        if (!fr) {
          expect_identical(log_posterior(d, s[setdiff(names(s), c("frailty1", "frailty2"))]),
                           v, info = info)
        }
      }
    }
  }
  # A layout without the options is the one with them at their defaults.
  d <- curesampler:::sim_layout(n = 30)
  s <- sim_state(d)
  expect_identical(log_posterior(c(d, cured_bin = 0L, frailty = TRUE), s),
                   log_posterior(d, s))
})

test_that("log_posterior() of a fit is the fit's model at a draw", {
  set.seed(8)
  fits <- list(
    frailty = suppressWarnings(frontend_quick_fit()),
    none = suppressWarnings(frontend_quick_fit(frailty = FALSE)),
    free = suppressWarnings(frontend_quick_fit(cure_threshold = Inf)))
  for (nm in names(fits)) {
    fit <- fits[[nm]]
    d <- as.matrix(fit)
    lt <- curesampler:::log_posterior_draws(fit$layout, d, per_subject = TRUE)
    ll <- fit$layout
    for (k in c(1L, nrow(d))) {
      v <- log_posterior(fit, d[k, ])
      expect_identical(v, lt[[1]][k], info = nm)
      # the same state as a list
      st <- list(phi_bd = unname(d[k, fit$names$phi]), pen_bd = d[[k, "pen_bd"]],
                 beta = unname(d[k, fit$names$beta]),
                 lambda = unname(d[k, fit$names$lambda]))
      if (curesampler:::fit_has_frailty(fit)) st[c("frailty1", "frailty2")] <- d[k, c("frailty1", "frailty2")]
      expect_identical(log_posterior(fit, st), v, info = nm)
      # beyond log_lik()'s terms: the penalty and the priors, with the
      # frailty's only where the model has one
      q <- sum(st$phi_bd * (matrix(ll$penalty_bd, ll$rank_penalty) %*% st$phi_bd))
      prior <- -q * st$pen_bd / 2 -
        sum(c(st$beta, st$lambda)^2) / (2 * ll$sd_cov^2) -
        sum(unlist(st[c("frailty1", "frailty2")])^2) / (2 * ll$sd_frailty^2)
      expect_equal(v - sum(log_lik(fit)[k, ]), prior, tolerance = 1e-9,
                   info = nm)
    }
  }
  expect_gt(fits$frailty$layout$cured_bin, 0L)
  expect_identical(fits$free$layout$cured_bin, 0L)
  none <- fits$none
  row <- as.matrix(none)[1, ]
  st <- list(phi_bd = unname(row[none$names$phi]), pen_bd = row[["pen_bd"]],
             beta = unname(row[none$names$beta]),
             lambda = unname(row[none$names$lambda]))
  cases <- list(
    list(s = c(st, frailty1 = 0.3), msg = "'state\\$frailty1' must be 0 or left out: the model has no frailty"),
    list(s = row[-1], msg = "'state' given as a named vector must name every parameter of the fit.*phi_bd\\[1\\]"),
    list(s = unname(row), msg = "'state' must be a list of the parameters, or a named draw"),
    list(s = modifyList(st, list(beta = 1)), msg = "'state\\$beta' must be a numeric vector of length 3"))
  for (cs in cases) expect_error(log_posterior(none, cs$s), cs$msg)
})

test_that("repf2 is clamped to the widened single-precision bounds", {
  d <- one_record()
  s <- one_state()
  # Cumulative hazard 1, theta 1, repf1 1.
  tools <- 1 - exp(-1)
  laplace <- function(r2) r2 / (1 - r2) * (1 - (1 + tools / r2)^(1 - r2))
  cases <- list(list(f2 = -10, far = -30, r2 = 0.0010000000474974513),
                list(f2 = 10, far = 30, r2 = 0.9990000128746033))
  for (cs in cases) {
    v <- lp(d, one_state(frailty2 = cs$f2))
    expect_identical(v, lp(d, one_state(frailty2 = cs$far)))
    expect_equal(v, laplace(cs$r2), tolerance = 1e-13)
    # The exact 0.001 or 0.999 would be off in the eighth digit.
    expect_false(isTRUE(all.equal(v, laplace(signif(cs$r2, 3)),
                                  tolerance = 1e-11)))
  }
  # frailty2 = 0 is repf2 = 0.5 exactly.
  expect_equal(lp(d, one_state(frailty2 = 0)), laplace(0.5), tolerance = 1e-14)
  # Just inside the bounds nothing is clamped.
  expect_equal(lp(d, one_state(frailty2 = -6.5)), laplace(plogis(-6.5)),
               tolerance = 1e-12)
})

test_that("only begin == 0 starts a theta record", {
  d <- one_subject_layout()
  s <- one_subject_state()
  ref <- lp(d, s)
  for (b in c(1, -3.5, NaN)) {
    d$begin[2] <- b
    expect_identical(lp(d, s), ref)
  }
  # begin(1) is never read.
  d$begin[1] <- NaN
  expect_identical(lp(d, s), ref)
  # 0 and -0 split the first theta record in two.
  split <- modifyList(one_subject_layout(),
                      list(number_of_record_theta = 3, x = matrix(c(0, 0.3, 1)),
                           begin = c(0, 0, 0)))
  values <- vapply(c(0, -0), function(b) {
    split$begin[2] <- b
    lp(split, s)
  }, double(1))
  expect_identical(values[1], values[2])
  expect_equal(values[1], ref_log_posterior(split, s), tolerance = 1e-13)
  expect_false(isTRUE(all.equal(values[1], ref)))
})

test_that("a latent density below 1e-7 is taken in log space, exact however small", {
  # One record, cumulative baseline 1, cov_cox e^lambda: H = e^lambda and
  # log f = lambda - e^lambda, far below the single-precision floor of 1e-7
  # that the density once had. tools is 1 - exp(-H) = 1 for both lambdas.
  d <- one_record(event = 1, width = 0.5, wl = 1)
  z <- 1 / 0.5 + 1
  rest <- -log(z) * 0.5 + (1 - sqrt(z))
  # Past log(2^-1074) too: the log density is the model's, not a bound.
  for (l in c(4, 5, 7, 8, 12)) {
    expect_equal(lp(d, one_state(lambda = l)), (l - exp(l)) + rest,
                 tolerance = 1e-14)
  }
  # Only a density of exactly 0 (H overflowed to Inf) stands at log(2^-1074).
  d$width <- 1e300
  inf <- lp(d, one_state(lambda = 700))
  expect_equal(inf, log(2^-1074) + rest, tolerance = 1e-14)
  d$width <- 0.5
  # A censored subject's zero-weighted event term stays finite with it.
  d$event <- 0
  expect_identical(lp(d, one_state(lambda = 8)), 1 - sqrt(z))
  # Just above the floor the product is used as before: log(S h).
  d$event <- 1
  l <- -1
  expect_identical(lp(d, one_state(lambda = l)),
                   ((0 + log(exp(-exp(l)) * exp(l))) -
                      log(1 + (1 - exp(-exp(l))) / 0.5) * 0.5) +
                     (1 - sqrt(1 + (1 - exp(-exp(l))) / 0.5)))
})

test_that("1 - exp(-H) keeps its digits for a tiny cumulative hazard", {
  # theta = e^700 and H = e^-690: the cure intensity theta (1 - exp(-H)) is
  # e^10, which the plain difference would have made exactly 0.
  d <- one_record(event = 0, width = 0.5, xb = 1, wl = 1)
  v <- lp(d, one_state(beta = 700, lambda = -690))
  tools <- exp(700) * -expm1(-exp(-690))
  expect_equal(v, 1 - sqrt(1 + tools / 0.5), tolerance = 1e-13)
  expect_lt(v, -200)
  # At and above 0.01 the difference is taken as it stands.
  for (h in c(0.01, 0.5)) {
    v <- lp(d, one_state(beta = 0, lambda = log(h)))
    tools <- 1 - exp(-exp(log(h)))
    expect_identical(v, (1 - (tools * 1 / 0.5 + 1)^0.5) * 1)
  }
})

test_that("the log-posterior agrees with a log-space formulation at extreme states", {
  # A level column in both bases and an intercept in x: phi_bd[1] is the
  # log baseline level (down to -700), beta[1] the log cure intensity (up
  # to 700), so the theta records' H run from about 1e-300 to 700 and
  # beyond.
  set.seed(20241222)
  worst <- 0
  for (rep in 1:40) {
    d <- curesampler:::sim_layout(n = 4, max_theta = 3, max_cox = 3)
    d$sb_bd[, 1] <- 1
    d$sbm_bd[, 1] <- 1
    d$x[, 1] <- 1
    s <- sim_state(d)
    s$phi_bd[1] <- runif(1, -700, 6.5)
    s$beta[1] <- runif(1, -5, 700)
    v <- log_posterior(d, s)
    ref <- ref_log_posterior(d, s)
    expect_true(is.finite(v))
    worst <- max(worst, abs(v - ref) / abs(ref))
  }
  expect_lt(worst, 1e-12)
})

test_that("edge values of the likelihood terms reach the result", {
  # No hazard at all: every latent survival is 1, tools = 0 and loglaplace
  # = 0, whatever the frailty (the stable form included).
  d <- one_record(event = 0, width = 0)
  for (f1 in c(0, -40)) expect_identical(lp(d, one_state(frailty1 = f1)), 0)
  # theta underflows to 0: the event term is -Inf, so a censored subject's
  # contribution is 0 * -Inf = NaN and an event gives -Inf.
  d <- one_record(event = 0, xb = 1)
  expect_true(is.nan(lp(d, one_state(beta = -1000))))
  d$event <- 1
  expect_identical(lp(d, one_state(beta = -1000)), -Inf)
  # An overflowing hazard makes the density 0 x Inf; the NaN passes the floor.
  d <- one_record(event = 1, wl = 1)
  expect_true(is.nan(lp(d, one_state(lambda = 800))))
})

test_that("empty blocks and empty data give the value of their neutral fill", {
  d <- fixture_layout()
  s <- fixture_state()
  # nbeta = 0 is a zero x; nlambda = 0 a zero w; nsplines_bd = 0 a zero basis;
  # rank_penalty = 0 a zero penalty.
  no_x <- modifyList(d, list(x = NULL))
  zero_x <- modifyList(d, list(x = matrix(0, 4, 1)))
  expect_identical(lp(no_x, modifyList(s, list(beta = double()))),
                   lp(zero_x, modifyList(s, list(beta = 0))))
  expect_identical(log_posterior(modifyList(d, list(x = matrix(0, 4, 0))),
                                 modifyList(s, list(beta = NULL))),
                   lp(zero_x, modifyList(s, list(beta = 0))))
  no_w <- d
  no_w["w"] <- list(NULL)
  zero_w <- modifyList(d, list(w = matrix(0, 8, 1)))
  expect_identical(lp(no_w, modifyList(s, list(lambda = double()))),
                   lp(zero_w, modifyList(s, list(lambda = 0))))
  no_spl <- modifyList(d, list(nsplines_bd = 0L, rank_penalty = 0L,
                               sb_bd = double(), sbm_bd = double(),
                               penalty_bd = double()))
  zero_spl <- modifyList(d, list(nsplines_bd = 1L, rank_penalty = 0L,
                                 sb_bd = matrix(0, 8, 1),
                                 sbm_bd = matrix(0, 10, 1),
                                 penalty_bd = double()))
  expect_identical(lp(no_spl, modifyList(s, list(phi_bd = double()))),
                   lp(zero_spl, modifyList(s, list(phi_bd = 0))))
  no_pen <- modifyList(d, list(rank_penalty = 0L, penalty_bd = double()))
  zero_pen <- modifyList(d, list(penalty_bd = matrix(0, 2, 2)))
  expect_identical(lp(no_pen, s), lp(zero_pen, s))
  expect_equal(lp(no_pen, s), ref_log_posterior(no_pen, s), tolerance = 1e-13)
  # No subjects: the prior and penalty terms alone, summed in their order.
  empty <- modifyList(d, list(number_of_subject = 0L,
                              number_of_record_theta = 0L,
                              number_of_record_cox = 0L,
                              number_of_measurement_psubject = integer(),
                              event = double(), begin = double(),
                              sb_bd = matrix(0, 0, 2), upto = integer(),
                              x = matrix(0, 0, 1), w = matrix(0, 0, 2),
                              rank_penalty = 1L, penalty_bd = matrix(3)))
  p <- s$phi_bd[1]
  t1 <- -((p * (3 * p) * s$pen_bd) * 0.5)
  div <- (d$sd_cov * d$sd_cov) * 2
  t5 <- ((0 - s$beta^2 / div) - s$lambda[1]^2 / div) - s$lambda[2]^2 / div
  dv <- (d$sd_frailty * d$sd_frailty) * 2
  expected <- (((0 + t1) + t5) + -(s$frailty1^2) / dv) + -(s$frailty2^2) / dv
  expect_identical(lp(empty, s), expected)
  expect_identical(log_posterior(empty, s), expected)
})

test_that("the stable Laplace term keeps the likelihood flat as the frailty variance vanishes", {
  set.seed(11)
  d <- curesampler:::sim_layout(n = 200)
  s <- sim_state(d)
  lik <- vapply(c(-25, -30, -40, -50, -60), function(f1) {
    s$frailty1 <- f1
    log_posterior(d, s) + f1^2 / (2 * d$sd_frailty^2)
  }, double(1))
  expect_equal(lik, rep(lik[5], 5), tolerance = 1e-9)
  # The limit is the likelihood without frailty, log L(s) = -s, which the
  # log-space formulation reaches too.
  s$frailty1 <- -60
  expect_equal(log_posterior(d, s), ref_log_posterior(d, s, frailty = FALSE),
               tolerance = 1e-12)
  expect_equal(log_posterior(d, s), ref_log_posterior(d, s), tolerance = 1e-12)
  # Where the plain Laplace term still holds its digits, the two meet.
  s$frailty1 <- -22
  expect_equal(log_posterior(d, s) + 22^2 / (2 * d$sd_frailty^2), lik[1],
               tolerance = 1e-6)
})

test_that("broken layouts are refused, by the compiled check and by the R check", {
  s <- fixture_state()
  for (nm in names(broken_layouts())) {
    case <- broken_layouts()[[nm]]
    expect_error(lp(case$layout, s), paste0("^logpost: .*", case$c_msg),
                 info = nm)
    expect_error(log_posterior(case$layout, s), case$r_msg, info = nm)
  }
  # Negative counts reach the compiled check through the shim only.
  args <- curesampler:::logpost_args(fixture_layout(), s)
  counts <- c(number_of_subject = 1, number_of_record_theta = 2,
              number_of_record_cox = 3, nsplines_bd = 7, rank_penalty = 8,
              nbeta = 21, nlambda = 24)
  for (nm in names(counts)) {
    bad <- args
    bad[[counts[[nm]]]] <- -1L
    expect_error(logpost_shim(bad), paste0("logpost: ", nm, " = -1 must not be negative"),
                 info = nm)
  }
  d <- fixture_layout()
  d$number_of_subject <- -1
  expect_error(log_posterior(d, s), "'data\\$number_of_subject' must be a single non-negative")
})

test_that("log_posterior checks the shapes of its R objects", {
  d <- fixture_layout()
  s <- fixture_state()
  cases <- list(
    list(d = modifyList(d, list(sb_bd = matrix(0, 2, 8))), s = s, msg = "data\\$sb_bd"),
    list(d = modifyList(d, list(x = matrix(0, 2, 2))), s = s, msg = "data\\$x"),
    list(d = modifyList(d, list(w = d$w[-1, ])), s = s, msg = "data\\$w"),
    list(d = modifyList(d, list(sd_cov = NULL)), s = s, msg = "data\\$sd_cov"),
    list(d = modifyList(d, list(upto = d$upto + 0.5)), s = s, msg = "data\\$upto"),
    list(d = d, s = modifyList(s, list(beta = c(1, 2))), msg = "state\\$beta"),
    list(d = d, s = modifyList(s, list(lambda = 1)), msg = "state\\$lambda"),
    list(d = d, s = modifyList(s, list(phi_bd = 1)), msg = "state\\$phi_bd"),
    list(d = d, s = modifyList(s, list(frailty2 = NULL)), msg = "state\\$frailty2"),
    list(d = modifyList(d, list(cured_bin = 2.5)), s = s, msg = "'data\\$cured_bin' must be a single whole number from 0"),
    list(d = modifyList(d, list(cured_bin = 11)), s = s, msg = "'data\\$cured_bin' .*to 'data\\$nbins' \\(10\\)"),
    # subject 3's event is in bin 10
    list(d = modifyList(d, list(cured_bin = 10)), s = s, msg = "event of subject 3 .* lies beyond the cure threshold"),
    list(d = modifyList(d, list(frailty = NA)), s = s, msg = "'data\\$frailty' must be TRUE or FALSE"),
    list(d = modifyList(d, list(frailty = FALSE)), s = s, msg = "'state\\$frailty1' must be 0 or left out"),
    list(d = d, s = 1, msg = "'state' must be a list"),
    list(d = 1, s = s, msg = "'data' must be a list"))
  for (cs in cases) expect_error(log_posterior(cs$d, cs$s), cs$msg)
})

test_that("no argument is written", {
  set.seed(3)
  d <- curesampler:::sim_layout(n = 30)
  args <- curesampler:::logpost_args(d, sim_state(d))
  before <- unserialize(serialize(args, NULL))
  v <- logpost_shim(args)
  expect_true(is.finite(v))
  expect_identical(args, before)
})

test_that("the compiled check reads begin and upto only once the counts agree", {
  s <- fixture_state()
  d <- fixture_layout()
  # number_of_record_cox says 10, the subjects' counts 8, and the arrays
  # hold the 8 records the counts describe: the check must stop at the
  # counts, whatever lies beyond the arrays.
  d$number_of_record_cox <- 10L
  d$sb_bd <- rbind(d$sb_bd, 0, 0)
  d$w <- rbind(d$w, 0, 0)
  args <- curesampler:::logpost_args(d, s)
  want <- "number_of_measurement_psubject adds up to 8, not number_of_record_cox = 10"
  # .Fortran hands over copies of exactly these lengths.
  expect_error(do.call(.Fortran, c(list("logpost"), unname(args),
                                   PACKAGE = "curesampler")), want)
  # Through the shim, arrays long enough for 10 records whose extra entries
  # are out of range: the counts are still what is reported.
  long <- args
  long$begin <- c(args$begin, NaN, NaN)
  long$upto <- c(args$upto, 0L, 99L)
  long$event <- c(args$event, 0, 0)
  expect_error(logpost_shim(long), want)
})
