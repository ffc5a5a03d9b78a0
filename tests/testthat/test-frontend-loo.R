# Model comparison: loo() with exact refits for high Pareto k, kfold() by
# subject, loo_compare() on fits, and the arguments they refuse. Small fits
# of 40 simulated subjects, a fraction of a second each.

loo_data <- function() frontend_sim(40, 3)

loo_settings <- list(chains = 2, iter = 200, burnin = 100, pilot = 0,
                     nbins = 8, verbose = FALSE, cure_threshold = Inf)

loo_fit <- local({
  cache <- list()
  function(which = c("full", "without", "nofrailty")) {
    which <- match.arg(which)
    if (is.null(cache[[which]])) {
      formula <- if (which == "without") {
        survival::Surv(start, stop, event) ~ age
      } else {
        survival::Surv(start, stop, event) ~ age + treat
      }
      d <- loo_data()
      set.seed(c(full = 1, without = 9, nofrailty = 5)[[which]])
      # Without a frailty the gradient moves find what the random walk's
      # short runs did not: on 8 bins, 13 spline coefficients can raise the
      # hazard at the event times above the bins' without bound.
      settings <- loo_settings
      if (which == "nofrailty") settings$nbins <- 100
      cache[[which]] <<- short_run(do.call(cure_mcmc, c(
        list(formula, cure = ~ age + stage, data = d, id = quote(id),
             frailty = which != "nofrailty"), settings)))
    }
    cache[[which]]
  }
})

# The model refitted by hand without the subjects `ids`, from `seed`, with
# the fit's settings and spline boundary; and the log-likelihood of every
# subject at its draws, through log_lik() of the full fit given the
# refit's draws.
loo_by_hand <- function(fit, ids, seed) {
  d <- loo_data()
  set.seed(seed)
  refit <- short_run(do.call(cure_mcmc, c(
    list(survival::Surv(start, stop, event) ~ age + treat,
         cure = ~ age + stage, data = d[!d$id %in% ids, ], id = quote(id),
         boundary = fit$design$boundary), loo_settings)))
  scored <- fit
  scored$draws <- refit$draws
  log_lik(scored)
}

log_mean_exp <- function(v) max(v) + log(mean(exp(v - max(v))))

test_that("loo(k_threshold =) replaces the high-k subjects by exact refits", {
  fit <- loo_fit()
  plain <- suppressWarnings(loo(fit))
  k <- plain$diagnostics$pareto_k
  threshold <- sort(k, decreasing = TRUE)[3L]
  top <- order(k, decreasing = TRUE)[1:2]
  seed_before <- .Random.seed
  expect_message(res <- short_run(loo(fit, k_threshold = threshold)),
                 "2 subjects with Pareto k above .*refitting the model 2 times")
  # the refits are seeded from the fit: R's generator is left as it was
  expect_identical(.Random.seed, seed_before)
  expect_s3_class(res, "psis_loo")
  expect_identical(sort(res$refits$subject), sort(top))
  expect_identical(res$refits$seed,
                   curesampler:::refit_seed(fit$seeds, res$refits$subject))
  ids <- as.character(fit$subject_ids)
  ll_full <- log_lik(fit)
  for (j in seq_len(nrow(res$refits))) {
    i <- res$refits$subject[j]
    expect_identical(res$refits$id[j], ids[i])
    ll <- loo_by_hand(fit, fit$subject_ids[i], res$refits$seed[j])[, i]
    exact <- log_mean_exp(ll)
    # the same draws and the same terms: the same bits
    expect_identical(res$pointwise[i, "elpd_loo"], exact)
    expect_identical(res$pointwise[i, "looic"], -2 * exact)
    expect_identical(res$pointwise[i, "p_loo"],
                     log_mean_exp(ll_full[, i]) - exact)
    expect_equal(res$refits$elpd_psis[j], plain$pointwise[i, "elpd_loo"])
  }
  # the others are PSIS's, the estimates their sums, k NA where refitted
  expect_identical(res$pointwise[-top, ], plain$pointwise[-top, ])
  expect_identical(res$pointwise[, "influence_pareto_k"],
                   plain$pointwise[, "influence_pareto_k"])
  pw <- res$pointwise[, c("elpd_loo", "p_loo", "looic")]
  expect_equal(res$estimates[, "Estimate"], colSums(pw))
  expect_equal(res$estimates[, "SE"], sqrt(40 * apply(pw, 2, var)))
  expect_true(all(is.na(res$diagnostics$pareto_k[top])))
  expect_identical(res$diagnostics$pareto_k[-top], k[-top])
  expect_output(print(res), "elpd_loo")
  # the same refits every time
  again <- suppressMessages(short_run(loo(fit, k_threshold = threshold)))
  expect_identical(again$pointwise, res$pointwise)
})

test_that("the refits score the left-out subjects in a layout built as the fit's", {
  # ids that sort against the rows' order, and a cure threshold
  d <- loo_data()
  d$id <- -d$id
  set.seed(4)
  turned <- short_run(do.call(cure_mcmc, c(
    list(survival::Surv(start, stop, event) ~ age + treat,
         cure = ~ age + stage, data = d, id = quote(id)),
    utils::modifyList(loo_settings, list(cure_threshold = 3.5)))))
  for (fit in list(loo_fit(), loo_fit("nofrailty"), turned)) {
    expect_identical(curesampler:::loo_layout(fit)$layout, fit$layout)
  }
})

test_that("loo's warning of high Pareto k goes once the subjects are refitted", {
  # without a frailty, one subject has a bad k and the others good ones
  fit <- loo_fit("nofrailty")
  expect_warning(plain <- loo(fit), "Pareto k diagnostic values are too high")
  k <- plain$diagnostics$pareto_k
  expect_identical(sum(k > 0.5), 1L)
  expect_gt(max(k), 0.7)
  expect_no_warning(expect_message(res <- short_run(loo(fit, k_threshold = 0.7)),
                                   "1 subject with Pareto k above 0.7"))
  expect_identical(res$refits$subject, which.max(k))
  # a threshold that leaves the bad one out warns as loo does
  expect_warning(suppressMessages(short_run(loo(fit, k_threshold = max(k) + 0.01))),
                 "Pareto k diagnostic values are too high")
})

test_that("loo(k_threshold =) with no k above it refits nothing", {
  fit <- loo_fit()
  plain <- suppressWarnings(loo(fit))
  expect_message(res <- suppressWarnings(loo(fit, k_threshold = 2)),
                 "all Pareto k estimates are at most 2: nothing to refit")
  expect_identical(res$pointwise, plain$pointwise)
  expect_null(res$refits)
})

test_that("kfold() gives the same folds and values sequentially and under a multisession plan", {
  fit <- loo_fit()
  set.seed(5)
  expect_message(a <- short_run(kfold(fit, K = 4)), "4-fold cross-validation by subject")
  expect_s3_class(a, c("kfold", "loo"))
  expect_identical(attr(a, "K"), 4L)
  expect_identical(colnames(a$pointwise), c("elpd_kfold", "p_kfold", "kfoldic"))
  expect_identical(nrow(a$pointwise), 40L)
  expect_identical(as.vector(table(a$folds)), rep(10L, 4))
  expect_equal(a$estimates[, "Estimate"], colSums(a$pointwise))
  expect_output(print(a), "Based on 4-fold cross-validation")
  # fold 1 by hand: the refit without its subjects, from the fold's seed
  held <- which(a$folds == 1L)
  ll <- loo_by_hand(fit, fit$subject_ids[held], a$refits$seed[1L])
  expect_identical(a$pointwise[held, "elpd_kfold"],
                   unname(apply(ll[, held, drop = FALSE], 2, log_mean_exp)))
  # reproducible given a seed, and the same under futures
  oplan <- future::plan(future::multisession, workers = 2)
  on.exit(future::plan(oplan), add = TRUE)
  set.seed(5)
  b <- suppressMessages(short_run(kfold(fit, K = 4)))
  future::plan(oplan)
  expect_identical(b, a)
  # given folds
  same <- suppressMessages(short_run(kfold(fit, folds = a$folds)))
  expect_identical(same$pointwise, a$pointwise)
  cmp <- loo_compare(a, suppressMessages(short_run(
    kfold(loo_fit("without"), folds = a$folds))))
  expect_identical(nrow(cmp), 2L)
})

test_that("kfold() checks K and folds", {
  fit <- loo_fit()
  expect_error(kfold(fit, K = 1), "'K' must be a whole number from 2 to .* \\(40\\)")
  expect_error(kfold(fit, K = 41), "from 2 to the number of subjects \\(40\\)")
  expect_error(kfold(fit, folds = 1:3), "'folds' must give each of the fit's 40 subjects")
  expect_error(kfold(fit, folds = c(rep(1:2, 19), 1, Inf)),
               "'folds' must give each of the fit's 40 subjects")
  expect_error(kfold(fit, folds = rep(c(1, 3), 20)), "every fold number from 1")
  expect_error(kfold(fit, K = 3, folds = rep(1:2, 20)), "'K' \\(3\\) does not match 'folds'")
})

test_that("loo(), kfold() and waic() refuse moment_match and unknown arguments", {
  fit <- loo_fit()
  expect_error(loo(fit, moment_match = TRUE),
               "'moment_match = TRUE' is not supported.*k_threshold = 0.7")
  expect_error(loo(fit, moment_match = NA), "'moment_match' must be TRUE or FALSE")
  expect_s3_class(suppressWarnings(loo(fit, moment_match = FALSE)), "psis_loo")
  expect_error(loo(fit, foo = 1), "loo\\(\\) has no argument 'foo'; its arguments are x, r_eff")
  # a partial name is no name: k_threshold comes after ...
  expect_error(loo(fit, k = 0.7), "no argument 'k'")
  expect_error(loo(fit, 0.7), "loo\\(\\) has no argument unnamed 0.7")
  expect_error(loo(fit, is_method = "tis", bar = 2),
               "no arguments 'is_method', 'bar'")
  expect_error(loo(fit, k_threshold = "0.7"), "'k_threshold' must be NULL or")
  expect_error(kfold(fit, K = 2, cores = 2), "kfold\\(\\) has no argument 'cores'; its arguments are x, K and folds")
  expect_error(waic(fit, pointwise = TRUE), "waic\\(\\) has no argument 'pointwise'; it takes the fit alone")
})

test_that("loo_compare() takes fits and loo objects", {
  fit <- loo_fit()
  without <- loo_fit("without")
  lf <- suppressWarnings(loo(fit))
  lw <- suppressWarnings(loo(without))
  by_loo <- loo_compare(lf, lw)
  by_fit <- suppressWarnings(loo_compare(fit, without))
  expect_s3_class(by_fit, "compare.loo")
  expect_identical(unname(unclass(by_fit)), unname(unclass(by_loo)))
  expect_setequal(rownames(by_fit), c("fit", "without"))
  mixed <- suppressWarnings(loo_compare(fit, other = lw))
  expect_setequal(rownames(mixed), c("fit", "other"))
  expect_equal(unname(unclass(mixed)), unname(unclass(by_loo)))
  # with refits for the subjects of high k
  k <- lf$diagnostics$pareto_k
  said <- capture_messages(refitted <- short_run(loo_compare(
    fit, without, k_threshold = max(k) - 1e-9)))
  expect_match(said, "1 subject with Pareto k above", all = FALSE)
  expect_identical(nrow(refitted), 2L)
  expect_error(loo_compare(fit, 3), "argument 2 \\(3\\) is an object of class numeric")
})

test_that("loo_compare() refuses fits to other responses and takes recoded ids", {
  fit <- loo_fit()
  d <- loo_data()
  refit <- function(data) {
    set.seed(1)
    short_run(do.call(cure_mcmc, c(
      list(survival::Surv(start, stop, event) ~ age + treat,
           cure = ~ age + stage, data = data, id = quote(id)), loo_settings)))
  }
  # the times in days: the elpd would differ by the change of unit alone
  days <- d
  days[c("start", "stop")] <- d[c("start", "stop")] * 365.25
  t1 <- d$stop[d$id == 1]
  expect_length(t1, 1L)
  expect_error(loo_compare(fit, days = refit(days)),
               paste0("the fits fit and days are not of the same data: ",
                      "subject 1 \\(id 1\\): its follow-up ends at ",
                      format(t1, digits = 7), " in fit and at ",
                      format(t1 * 365.25, digits = 7), " in days"))
  # ids relabelled, the subjects in the same order: the same model
  recoded <- d
  recoded$id <- paste0("s", 100 + d$id)
  named <- suppressWarnings(loo_compare(a = fit, b = refit(recoded)))
  expect_identical(sort(rownames(named)), c("a", "b"))
  expect_identical(unname(named[, "elpd_diff"]), c(0, 0))
  # other differences, on copies of the fit's data
  censored <- which(d$event == 0 & !duplicated(d$id, fromLast = TRUE))[1L]
  event <- fit
  event$data$event[censored] <- 1
  k <- match(d$id[censored], fit$subject_ids)
  fewer <- fit
  keep <- fewer$id != fit$subject_ids[2]
  fewer$data <- fewer$data[keep, ]
  fewer$id <- fewer$id[keep]
  fewer$subject_ids <- fewer$subject_ids[-2]
  # ids reversed: the subjects in another order, their columns unpaired
  reversed <- fit
  reversed$id <- -fit$id
  reversed$subject_ids <- rev(-fit$subject_ids)
  cases <- list(
    list(event, sprintf(paste0("subject %d \\(id %s\\): its .* ends with ",
                               "event indicator 0 in fit and 1 in other"),
                        k, fit$subject_ids[k])),
    list(fewer, "fit has 40 subjects and other 39"),
    list(reversed, paste0("fit and other are of the same subjects in the ",
                          "order of the data, but their ids sort them ",
                          "otherwise \\(subject 1 \\(id 1 in fit, id -40 ",
                          "in other\\)\\).*give ids that sort alike")))
  for (cs in cases) {
    other <- cs[[1]]
    expect_error(loo_compare(fit, other = other), cs[[2]])
  }
})
