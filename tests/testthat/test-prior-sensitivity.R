# Prior and likelihood sensitivity by power-scaling: the distance, the
# sensitivity against a conjugate model whose power-scaled posteriors are
# known, and the table of a fit.

cjs <- curesampler:::cjs_distance

test_that("the distance is 0 for the same draws, 1 for two points, and known for a simple pair", {
  set.seed(1)
  x <- rexp(500)
  expect_identical(cjs(x), 0)
  expect_identical(cjs(x, wx = rep(2, 500), wy = rep(0.5, 500)), 0)
  expect_identical(cjs(0, 1), 1)
  # x = 0, 1, 2 with weights 1/3 each against weights 1/4, 1/4, 1/2: the
  # distribution functions at the left ends of the two unit gaps, of the
  # draws and of their negation
  d <- function(p, q) {
    sqrt(sum(p * log2(2 * p / (p + q)) + q * log2(2 * q / (p + q))) /
           sum(p + q))
  }
  up <- d(c(1, 2) / 3, c(1, 2) / 4)
  down <- d(c(1, 2) / 3, c(2, 3) / 4)
  expect_equal(cjs(0:2, wy = c(1, 1, 2)), max(up, down))
  expect_equal(curesampler:::cjs_oriented(0:2, 0:2, NULL, c(1, 1, 2)), up)
})

test_that("the distance lies in [0, 1] and ignores the sign, the scale and the order of its pair", {
  set.seed(2)
  cases <- list(list(rexp(300), rexp(200, 2)),
                list(rnorm(400), rnorm(400, 0.3, 1.5)),
                list(rgamma(250, 0.5), 5 + rgamma(300, 0.5)))
  for (cs in cases) {
    x <- cs[[1]]
    y <- cs[[2]]
    v <- cjs(x, y)
    expect_true(v > 0 && v <= 1)
    expect_equal(cjs(-x, -y), v)
    expect_equal(cjs(y, x), v)
    expect_equal(cjs(3 * x - 7, 3 * y - 7), v)
  }
  # Over the draws' range the distance of one orientation is not that of
  # the other, for skewed draws: hence the larger of the two.
  x <- cases[[1]][[1]]
  y <- cases[[1]][[2]]
  expect_gt(abs(curesampler:::cjs_oriented(x, y, NULL, NULL) -
                  curesampler:::cjs_oriented(-x, -y, NULL, NULL)), 0.01)
})

# A normal mean with a normal prior: y_i ~ N(mu, 1), n of them with mean
# ybar, mu ~ N(0, tau0^2). Power-scaling the prior or the likelihood by
# alpha keeps the posterior normal; the exact distance between those
# posteriors' distribution functions, over the range of the draws, is
# integrated numerically.
exact_distance <- function(m0, s0, m1, s1, lo, hi) {
  part <- function(a, b) ifelse(a > 0, a * log2(2 * a / (a + b)), 0)
  one <- function(sign) {
    p <- function(z) stats::pnorm(z, sign * m0, s0)
    q <- function(z) stats::pnorm(z, sign * m1, s1)
    a <- if (sign > 0) lo else -hi
    b <- if (sign > 0) hi else -lo
    num <- stats::integrate(function(z) part(p(z), q(z)) + part(q(z), p(z)),
                            a, b, rel.tol = 1e-10, subdivisions = 1000L)
    den <- stats::integrate(function(z) p(z) + q(z), a, b, rel.tol = 1e-10)
    sqrt(max(0, num$value) / den$value)
  }
  max(one(1), one(-1))
}

test_that("the sensitivities of a conjugate normal model match their closed form", {
  cases <- list(
    list(n = 20, tau0 = 10, ybar = 1, diagnosis = ""),
    list(n = 1, tau0 = 0.3, ybar = 0.3,
         diagnosis = "the data say little about it"),
    list(n = 5, tau0 = 0.5, ybar = 2, diagnosis = "prior-data conflict"))
  alpha <- c(0.99, 1.01)
  for (cs in cases) {
    set.seed(3)
    prec <- 1 / cs$tau0^2 + cs$n
    m <- cs$n * cs$ybar / prec
    mu <- rnorm(4000, m, sqrt(1 / prec))
    lr <- cbind(outer(-mu^2 / (2 * cs$tau0^2), alpha - 1),
                outer(-cs$n * (mu - cs$ybar)^2 / 2, alpha - 1))
    tab <- curesampler:::psens_sensitivity(cbind(mu = mu), lr,
                                           rep(1L, 4000), 0.05)
    exact <- vapply(1:4, function(k) {
      a <- alpha[(k - 1) %% 2 + 1]
      p1 <- if (k <= 2) a / cs$tau0^2 + cs$n else 1 / cs$tau0^2 + a * cs$n
      m1 <- (if (k <= 2) 1 else a) * cs$n * cs$ybar / p1
      exact_distance(m, sqrt(1 / prec), m1, sqrt(1 / p1), min(mu), max(mu))
    }, double(1))
    scale <- abs(log2(0.99)) + log2(1.01)
    info <- paste("n", cs$n, "tau0", cs$tau0)
    expect_equal(tab$prior, sum(exact[1:2]) / scale, tolerance = 0.15,
                 info = info)
    expect_equal(tab$likelihood, sum(exact[3:4]) / scale, tolerance = 0.15,
                 info = info)
    expect_identical(tab$diagnosis, cs$diagnosis, info = info)
    expect_true(all(unlist(tab[grep("^k_", names(tab))]) < 0.7), info = info)
  }
})

test_that("the table has a row per sampled parameter and derived quantity, flagged as the prior says", {
  set.seed(4)
  fit <- frontend_quick_fit(frailty = FALSE)
  set.seed(4)
  tight <- frontend_quick_fit(frailty = FALSE, sd_cov = 0.05)
  tab <- prior_sensitivity(fit)
  expect_identical(names(tab), c("quantity", "prior", "likelihood",
                                 "diagnosis", "k_prior_0.99", "k_prior_1.01",
                                 "k_lik_0.99", "k_lik_1.01"))
  # age is continuous: one typical pattern of the cure covariates
  expect_identical(tab$quantity[seq_len(ncol(fit$draws[[1]]))],
                   colnames(fit$draws[[1]]))
  expect_identical(utils::tail(tab$quantity, 2L),
                   c("cure_fraction",
                     "cure_prob[typical: age=-0.125, stage=I]"))
  expect_identical(attr(tab, "ndraws"), 200L)
  expect_equal(attr(tab, "k_threshold"), 1 - 1 / log10(200))
  expect_identical(nrow(unique(tab[grep("^k_", names(tab))])), 1L)
  # N(0, 10^2) hardly weighs on coefficients near 0.5
  expect_lt(max(tab$prior), 0.01)
  expect_true(all(tab$diagnosis == ""))
  out <- capture.output(print(fit))
  expect_false(any(grepl("Sensitive to the prior", out)))
  # N(0, 0.05^2) pulls cure:age (0.5 in the simulation) towards 0
  tt <- prior_sensitivity(tight)
  expect_identical(tt$diagnosis[tt$quantity == "cure:age"],
                   "prior-data conflict")
  s <- summary(tight)
  expect_true("cure:age" %in% s$sensitivity$flagged$quantity)
  expect_identical(s$sensitivity$both, "age")
  out <- capture.output(print(s))
  expect_true(any(grepl("^Sensitive to the prior", out)))
  expect_true(any(grepl("prior-data conflict.*cure:age \\(", out)))
  expect_true(any(grepl("both parts \\(age\\)", out)))
  expect_true(any(grepl("cure:age \\(", capture.output(print(tight)))))
})

test_that("a cure part of the intercept alone has the sample's cure fraction and no patterns", {
  set.seed(6)
  fit <- short_run(cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
                             data = frontend_sim(), id = id, chains = 2,
                             iter = 300, burnin = 100, thin = 2, nbins = 500,
                             verbose = FALSE, frailty = FALSE))
  tab <- prior_sensitivity(fit)
  expect_identical(utils::tail(tab$quantity, 1L), "cure_fraction")
  expect_false(any(grepl("^cure_prob", tab$quantity)))
  expect_true(any(grepl("^Cure fraction of the sample",
                        capture.output(print(fit)))))
  expect_s3_class(summary(fit), "summary.cure_mcmc")
})

test_that("every quantity is read at the same draws, which predictions take too", {
  set.seed(5)
  fit <- short_run(cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
                             cure = ~ stage, data = frontend_sim(), id = id,
                             chains = 2, iter = 300, burnin = 100, thin = 2,
                             nbins = 500, verbose = FALSE))
  keep <- curesampler:::psens_keep(200L, 150L)
  inp <- curesampler:::psens_inputs(fit, keep)
  dr <- curesampler:::predict_draws(fit, 150L)
  expect_identical(inp$q[, fit$names$beta], dr$beta)
  expect_identical(inp$chain, rep(1:2, c(75L, 75L)))
  expect_identical(unname(inp$q[, "cure_fraction"]),
                   curesampler:::summary_cure_draws(fit, 150L)$draws)
  cp <- posterior_epred(fit, newdata = data.frame(stage = c("I", "II")),
                        type = "cure", ndraws = 150)
  expect_equal(unname(inp$q[, c("cure_prob[stage=I]", "cure_prob[stage=II]")]),
               unname(cp), tolerance = 1e-12)
  # the log-likelihood of each draw is log_lik()'s, and the log prior is
  # the log-posterior less it and the spline's penalty
  expect_equal(inp$lr[, 3] / (0.99 - 1), rowSums(log_lik(fit))[keep])
  rows <- do.call(rbind, fit$draws)[keep, ]
  lp <- curesampler:::log_posterior_draws(fit$layout, rows)
  phi <- rows[, fit$names$phi]
  pen <- -rows[, "pen_bd"] * rowSums((phi %*% fit$layout$penalty_bd) * phi) / 2
  expect_equal(inp$lr[, 1] / (0.99 - 1), lp - inp$lr[, 3] / (0.99 - 1) - pen)
  # all the draws: the cure fraction summary() reports
  all <- curesampler:::psens_inputs(fit, seq_len(200L))
  expect_identical(unname(all$q[, "cure_fraction"]),
                   curesampler:::summary_cure_draws(fit)$draws)
})

test_that("prior_sensitivity() refuses what it cannot use", {
  set.seed(6)
  fit <- frontend_quick_fit(frailty = FALSE)
  few <- fit_rows(frontend_rows())
  expect_error(prior_sensitivity(fit, alpha = 0.9),
               "prior_sensitivity\\(\\) has no argument 'alpha'")
  expect_error(prior_sensitivity(fit, 200, 0.05, 1), "unnamed 1")
  expect_error(prior_sensitivity(list()), "'object' must be a fit")
  expect_error(prior_sensitivity(fit, ndraws = 50), "'ndraws' must be NULL")
  expect_error(prior_sensitivity(fit, threshold = 0), "'threshold' must be")
  expect_error(prior_sensitivity(few), "at least 100 kept draws")
  expect_identical(attr(prior_sensitivity(fit, ndraws = 120), "ndraws"), 120L)
  expect_null(summary(few)$sensitivity)
})

test_that("print() lists the flagged quantities in a few lines and says when Pareto k is high", {
  fl <- data.frame(quantity = c(paste0("cure:x", 1:9), "phi_bd[2]", "pen_bd",
                                "frailty2"),
                   prior = c(seq(0.5, 0.1, length.out = 9), 0.09, 0.08, 0.07),
                   likelihood = c(rep(0.2, 11), 0.01),
                   diagnosis = c(rep("prior-data conflict", 11),
                                 "the data say little about it"),
                   baseline = c(rep(FALSE, 9), TRUE, TRUE, FALSE))
  k <- c(k_prior_0.99 = 0.2, k_prior_1.01 = 0.9, k_lik_0.99 = 0.1,
         k_lik_1.01 = 0.1)
  ps <- list(flagged = fl, k = k, k_threshold = 0.7, both = "x1",
             frailty = TRUE)
  out <- curesampler:::summary_sensitivity_lines(ps)
  expect_length(out, 6L)
  expect_match(out[2], paste0("^  prior-data conflict.*: cure:x1 \\(0.50\\), ",
                              ".*cure:x8 \\(0.15\\) and 1 more; 2 of the ",
                              "baseline's parameters \\(phi_bd, pen_bd\\)\\.$"))
  expect_match(out[3],
               "^  the data say little about them: frailty2 \\(0.07\\)\\.$")
  expect_match(out[4], "both parts \\(x1\\)")
  expect_match(out[5], "consider frailty = FALSE")
  expect_match(out[6], paste0("power-scaling of the prior up to 0.90 ",
                              "\\(above 0.70\\): the prior sensitivities ",
                              "are unreliable"))
  # nothing flagged: only the warning of k, and nothing at all without it
  ps$flagged <- fl[0, ]
  expect_length(curesampler:::summary_sensitivity_lines(ps), 1L)
  ps$k[] <- 0.1
  expect_length(curesampler:::summary_sensitivity_lines(ps), 0L)
})
