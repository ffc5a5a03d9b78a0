# The fit as R's model functions and the tidiers see it: posterior
# intervals from confint(), formulas and update(), tidy() and glance(), and
# the verdict on the convergence of a fit of fixed length.

model_fit <- local({
  fit <- NULL
  function() {
    if (is.null(fit)) {
      set.seed(31)
      fit <<- frontend_quick_fit()
    }
    fit
  }
})

test_that("confint() gives the posterior's central intervals, not Wald ones", {
  fit <- model_fit()
  ci <- confint(fit)
  expect_identical(rownames(ci), names(coef(fit)))
  expect_identical(colnames(ci), c("2.5 %", "97.5 %"))
  expect_identical(unname(ci), unname(posterior_interval(fit, prob = 0.95)))
  m <- as.matrix(fit)
  # the tails as confint.default() takes them: (1 - 0.9) / 2 is an ulp
  # below 0.05, which the quantiles can tell apart
  a <- (1 - 0.9) / 2
  expect_identical(unname(confint(fit, "phi_bd[3]", level = 0.9)[1, ]),
                   unname(stats::quantile(m[, "phi_bd[3]"], c(a, 1 - a))))
  # parm as numbers indexes coef(); the level names the columns
  ci9 <- confint(fit, c(2, 5), level = 0.9)
  expect_identical(dimnames(ci9), list(names(coef(fit))[c(2, 5)],
                                       c("5 %", "95 %")))
  expect_identical(colnames(confint(fit, level = 0.999)), c("0.05 %", "99.95 %"))
  cases <- list(
    list(list(parm = "nope"), "'parm' must name parameters of the fit"),
    list(list(parm = 99), "'parm' given as numbers must index .* \\(1 to 7\\)"),
    list(list(level = 1), "'level' must be below 1"),
    list(list(level = 0), "'level' must be a single finite number from 0 to 1"),
    list(list(method = "wald"), "confint\\(\\) has no argument 'method'"))
  for (cs in cases) {
    expect_error(do.call(confint, c(list(fit), cs[[1]])), cs[[2]],
                 info = deparse(cs[[1]]))
  }
})

test_that("formula() has the response, and update() changes either formula", {
  d <- frontend_rows()
  set.seed(4)
  fit <- short_run(cure_mcmc(survival::Surv(start, stop, event) ~ z + x,
                             cure = ~ x, data = d, id = id, chains = 1,
                             iter = 10, burnin = 5, nbins = 8,
                             verbose = FALSE, cure_threshold = Inf))
  expect_identical(deparse(formula(fit)),
                   "survival::Surv(start, stop, event) ~ z + x")
  expect_identical(deparse(formula(fit, part = "cure")), "~x")
  for (bad in list("both", NA, 1)) {
    expect_error(formula(fit, part = bad),
                 "'part' must be .latent. \\(the latent-time formula\\) or .cure.",
                 info = deparse(bad))
  }
  latent <- short_run(update(fit, . ~ . - z))
  expect_identical(deparse(formula(latent)),
                   "survival::Surv(start, stop, event) ~ x")
  expect_named(coef(latent), c("cure:(Intercept)", "cure:x", "latent:x",
                               "frailty1", "frailty2"))
  cure <- short_run(update(fit, cure = ~ . - x))
  expect_identical(deparse(formula(cure, part = "cure")), "~1")
  expect_named(coef(cure), c("cure:(Intercept)", "latent:z", "latent:x",
                             "frailty1", "frailty2"))
  both <- short_run(update(fit, . ~ . - x, cure = ~ . - 1, iter = 12))
  expect_named(coef(both), c("cure:x", "latent:z", "frailty1", "frailty2"))
  expect_identical(both$settings$iteration, 12L)
  # Nothing changed: the same call, so the same draws from the same seed.
  set.seed(4)
  expect_identical(short_run(update(fit))$draws, fit$draws)
  cl <- update(fit, . ~ . - z, evaluate = FALSE)
  expect_identical(deparse(cl$formula), "survival::Surv(start, stop, event) ~ x")
  expect_error(update(fit, iters = 12), "cure_mcmc\\(\\) has no argument 'iters'")
  expect_error(update(fit, . ~ ., ~ x, 12), "must be named")
})

test_that("tidy() and glance() give summary()'s figures as data frames", {
  fit <- model_fit()
  tab <- summary(fit, level = 0.9)$table
  td <- tidy(fit, conf.int = TRUE, conf.level = 0.9)
  expect_identical(class(td), "data.frame")
  expect_identical(names(td), c("term", "estimate", "std.error", "conf.low",
                                "conf.high", "rhat", "ess_bulk", "ess_tail"))
  expect_identical(td$term, names(coef(fit)))
  expect_equal(td$estimate, unname(coef(fit)))
  expect_equal(td$std.error, unname(sqrt(diag(vcov(fit)))))
  expect_identical(unname(as.matrix(td[, c("conf.low", "conf.high")])),
                   unname(confint(fit, level = 0.9)))
  expect_identical(td$rhat, unname(tab[, "rhat"]))
  expect_identical(td$ess_tail, unname(tab[, "ess_tail"]))
  expect_identical(names(tidy(fit)), c("term", "estimate", "std.error", "rhat",
                                       "ess_bulk", "ess_tail"))
  expect_identical(tidy(fit, estimate.method = "median")$estimate,
                   unname(summary(fit)$table[, "50%"]))
  parts <- list(cure = fit$names$beta, latent = fit$names$lambda,
                frailty = c("frailty1", "frailty2"),
                spline = c(sprintf("phi_bd[%d]", 1:13), "pen_bd", "delta_bd"))
  for (p in names(parts)) {
    expect_identical(tidy(fit, effects = p)$term, parts[[p]], info = p)
  }
  expect_identical(tidy(fit, effects = c("spline", "cure"))$term,
                   c(parts$spline, parts$cure))
  # a part without parameters gives no rows, with the same columns
  nofr <- fit_rows(frontend_rows(), frailty = FALSE)
  # without a frailty the one move is the Langevin one, and print says so
  expect_identical(colnames(nofr$accept), "mala")
  expect_output(print(summary(nofr)), "Acceptance rate of the Langevin move")
  none <- tidy(nofr, effects = "frailty", conf.int = TRUE)
  expect_identical(dim(none), c(0L, 8L))
  cases <- list(
    list(list(effects = "fixed"), "'effects' must be one or more of \"cure\""),
    list(list(conf.level = 2), "'conf.level' must be a single finite number from 0 to 1"),
    list(list(conf.int = NA), "'conf.int' must be TRUE or FALSE"),
    list(list(estimate.method = "mode"), "'arg' should be one of"),
    list(list(exponentiate = TRUE), "tidy\\(\\) has no argument 'exponentiate'"))
  for (cs in cases) {
    expect_error(do.call(tidy, c(list(fit), cs[[1]])), cs[[2]],
                 info = deparse(cs[[1]]))
  }

  gl <- glance(fit)
  expect_identical(class(gl), "data.frame")
  expect_identical(nrow(gl), 1L)
  expect_identical(gl[c("nobs", "subjects", "rows", "events", "chains",
                        "draws")],
                   data.frame(nobs = 300L, subjects = 300L, rows = 386L,
                              events = 203L, chains = 2L, draws = 200L))
  # the worst figures over every sampled parameter, splines included
  conv <- curesampler:::convergence_table(fit$draws)
  expect_identical(gl$max_rhat, max(conv$rhat))
  expect_identical(gl$min_ess_bulk, min(conv$ess_bulk))
  expect_identical(gl$converged, FALSE)
  expect_error(glance(fit, loo = TRUE), "glance\\(\\) has no argument 'loo'")
})

test_that("a fixed-length fit that has not converged warns, and print() says so", {
  d <- frontend_rows()
  f <- function(...) {
    cure_mcmc(survival::Surv(start, stop, event) ~ z, cure = ~ x, data = d,
              id = id, chains = 2, burnin = 5, nbins = 8, verbose = FALSE,
              cure_threshold = Inf, ...)
  }
  expect_warning(fit <- f(iter = 20),
                 "the chains have not converged \\(R-hat above 1.01 or bulk- or tail-ESS below 400\\): worst R-hat",
                 class = "curesampler_convergence_warning")
  expect_output(print(fit), "Fixed length, not converged: worst R-hat [0-9.]+ \\(.*\\), min bulk-ESS")
  expect_warning(few <- f(iter = 7, thin = 1, sampler = "blockwise", pilot = 0),
                 "2 kept draw\\(s\\) a chain are too few to judge convergence; the block-wise sampler",
                 class = "curesampler_convergence_warning")
  expect_output(print(few), "Fixed length: too few kept draws to judge convergence")
  # Draws that meet the rule raise nothing.
  set.seed(5)
  good <- replicate(2, matrix(stats::rnorm(3000), 1000, 3,
                              dimnames = list(NULL, c("a", "b", "c"))),
                    simplify = FALSE)
  expect_silent(w <- curesampler:::convergence_warn_fixed(good, "adaptive"))
  expect_true(w$converged)
})

test_that("a fit made in a function keeps none of its objects, and updates", {
  make <- function(k) {
    big <- seq_len(1e6) + 0.5
    dd <- frontend_rows()
    hazard <- function(v) v / 2
    cure_mcmc(survival::Surv(start, stop, event) ~ hazard(z), cure = ~ x,
              data = dd, id = id, chains = k, iter = 10, burnin = 5,
              nbins = 8, verbose = FALSE, cure_threshold = Inf)
  }
  set.seed(4)
  fit <- short_run(make(1))
  expect_lt(length(serialize(fit, NULL)), 1e6)
  env <- environment(fit$terms$latent)
  expect_setequal(ls(env), c("hazard", "k"))
  # its data are not to be found here: the fit's own are refitted, with
  # what the function defined
  # the k the call named is the function's, not this one
  k <- "not a number of chains"
  set.seed(4)
  again <- short_run(update(fit))
  expect_identical(again$draws, fit$draws)
  expect_identical(short_run(update(fit, iter = 12))$settings$iteration, 12L)
  expect_identical(dim(predict(fit, type = "linear", part = "latent")),
                   c(4L, 3L))
  expect_error(update(fit, . ~ . + w),
               "update\\(\\) refits on the data the fit holds.*hold no w")
})
