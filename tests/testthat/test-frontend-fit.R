test_that("set.seed reproduces the draws sequentially, forked and on a cluster", {
  d <- frontend_sim(150)
  set.seed(42)
  a <- frontend_quick_fit(d)
  after_a <- runif(1)
  set.seed(42)
  b <- frontend_quick_fit(d, cores = 2)
  after_b <- runif(1)
  expect_identical(a$draws, b$draws)
  expect_identical(a$accept, b$accept)
  expect_identical(after_a, after_b)
  skip_on_os("windows")
  cl <- parallel::makePSOCKcluster(2)
  on.exit(parallel::stopCluster(cl))
  set.seed(42)
  c <- frontend_quick_fit(d, cluster = cl)
  expect_identical(a$draws, c$draws)
  # A different seed gives different chains, and chains differ from each other.
  set.seed(43)
  e <- frontend_quick_fit(d)
  expect_false(identical(a$draws, e$draws))
  expect_false(identical(a$draws[[1]], a$draws[[2]]))
})

test_that("the fitted object has the kept draws and working methods", {
  set.seed(1)
  fit <- frontend_quick_fit()
  expect_identical(dim(fit$draws[[1]]), c(100L, 22L))
  expect_identical(unname(fit$counts[c("subjects", "events")]),
                   c(300, sum(frontend_sim()$event)))
  ml <- coda::as.mcmc.list(fit)
  expect_identical(coda::nchain(ml), 2L)
  expect_identical(stats::start(ml), 101)
  expect_identical(coda::thin(ml), 2)
  expect_named(coef(fit), c("cure:(Intercept)", "cure:age", "cure:stageII",
                            "latent:age", "latent:treat", "frailty1",
                            "frailty2"))
  expect_identical(dim(vcov(fit)), c(7L, 7L))
  s <- summary(fit)
  expect_identical(colnames(s$table),
                   c("mean", "sd", "2.5%", "50%", "97.5%", "mcse_mean", "rhat",
                     "ess_bulk", "ess_tail", "ess_per_s", "ess_per_cpu_s"))
  expect_true(all(s$acceptance >= 0 & s$acceptance <= 1))
  expect_output(print(fit), "300 subjects, .* rows, .* theta records")
  expect_output(print(s), "Acceptance rate")
  # The figures are posterior's, for every sampled parameter.
  x <- sapply(fit$draws, function(d) d[, "frailty2"])
  expect_equal(s$table["frailty2", "rhat"], posterior::rhat(x))
  expect_equal(s$table["frailty2", "ess_tail"], posterior::ess_tail(x))
  expect_setequal(s$convergence$parameter,
                  c(sprintf("phi_bd[%d]", 1:13), "pen_bd", "delta_bd",
                    names(coef(fit))))
  # What is not converged is named, with advice for the sampler that ran.
  s$convergence$rhat <- 1
  s$convergence$ess_bulk <- s$convergence$ess_tail <- 1e4
  s$convergence$rhat[s$convergence$parameter == "frailty2"] <- 1.3
  out <- capture.output(print(s))
  expect_true(any(grepl("Not converged .*: frailty2\\.", out)))
  expect_true(any(grepl("leave 'iter' unset", out)))
  s$sampler <- "blockwise"
  expect_true(any(grepl("sampler = \"adaptive\"", capture.output(print(s)))))
  pdf(NULL)
  on.exit(dev.off())
  expect_silent(plot(fit, which = c("hazard", "cure"), data = frontend_sim()))
})

test_that("verbose fits say what each chain or round did", {
  set.seed(2)
  msgs <- capture_messages(
    short_run(cure_mcmc(survival::Surv(start, stop, event) ~ treat,
                        data = frontend_sim(), id = id, chains = 1, iter = 30,
                        burnin = 10, pilot = 0, nbins = 100,
                        sampler = "blockwise")))
  expect_match(msgs, "1 chain\\(s\\) of 30 sweeps on 300 subjects", all = FALSE)
  expect_match(msgs, "chain 1: 30 sweeps done in", all = FALSE)
  msgs <- capture_messages(suppressWarnings(
    cure_mcmc(survival::Surv(start, stop, event) ~ treat, data = frontend_sim(),
              id = id, chains = 2, burnin = 50, max_sweeps = 200,
              nbins = 100)))
  expect_match(msgs, "2 chain\\(s\\) on 300 subjects, adapting for 50 sweeps",
               all = FALSE)
  # the first round no longer than the window
  expect_match(msgs, "adapted for 50 sweeps; a first round of 50 sweeps",
               all = FALSE)
  expect_match(msgs, "round 1: 100 sweeps per chain, worst R-hat .* \\(.*\\), min bulk-ESS",
               all = FALSE)
})

test_that("refining the bins beyond the default does not move the estimates", {
  # Posterior modes from the compiled log-posterior at the default number
  # of bins and at four times as many, against the posterior spread.
  d <- frontend_sim(600, seed = 5)
  fr <- curesampler:::frame_read(survival::Surv(start, stop, event) ~ age + treat,
                                 ~ age + stage, d, d$id)
  rows <- curesampler:::check_rows(fr)
  mode_at <- function(nbins) {
    L <- curesampler:::layout_build(fr, rows, nbins, 10, 2)$layout
    data <- c(L, sd_cov = 10, sd_frailty = 3)
    lp <- function(p) {
      log_posterior(data, list(phi_bd = p[1:13], pen_bd = 5, frailty1 = p[19],
                               frailty2 = p[20], beta = p[14:16],
                               lambda = p[17:18]))
    }
    start <- c(rep(-1.5, 13), 0.3, 0.5, 0.6, 0.4, -0.7, -0.7, 0)
    opt <- stats::optim(start, function(p) -lp(p), method = "BFGS",
                        control = list(maxit = 500, reltol = 1e-12))
    sd <- sqrt(diag(solve(stats::optimHess(opt$par, function(p) -lp(p)))))
    list(par = opt$par[14:18], sd = sd[14:18])
  }
  default <- formals(cure_mcmc)$nbins
  a <- mode_at(default)
  b <- mode_at(4 * default)
  expect_lt(max(abs(a$par - b$par) / b$sd), 0.2)
  # Coarse bins do move them, which is why the default is fine.
  c <- mode_at(100)
  expect_gt(max(abs(c$par - b$par) / b$sd), 0.3)
})

test_that("95% intervals of the regression coefficients cover the truth", {
  d <- frontend_sim(1500, seed = 21)
  set.seed(3)
  fit <- short_run(cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
                             cure = ~ age + stage, data = d, id = id,
                             chains = 2, iter = 4000, burnin = 1500, thin = 2,
                             cores = 2, verbose = FALSE))
  tab <- summary(fit)$table
  truth <- c("cure:(Intercept)" = 0.3, "cure:age" = 0.5, "cure:stageII" = 0.6,
             "latent:age" = 0.4, "latent:treat" = -0.7)
  expect_true(all(tab[names(truth), "2.5%"] < truth &
                    truth < tab[names(truth), "97.5%"]))
})

test_that("either part of the model may have no covariates", {
  d <- frontend_sim()
  forms <- list(list(survival::Surv(start, stop, event) ~ age, ~ 0),
                list(survival::Surv(start, stop, event) ~ 1, ~ age),
                list(survival::Surv(start, stop, event) ~ 1, ~ 0))
  want <- list(c("latent:age", "frailty1", "frailty2"),
               c("cure:(Intercept)", "cure:age", "frailty1", "frailty2"),
               c("frailty1", "frailty2"))
  for (i in seq_along(forms)) {
    fit <- short_run(cure_mcmc(forms[[i]][[1]], cure = forms[[i]][[2]],
                               data = d, id = id, chains = 2, iter = 40,
                               burnin = 10, pilot = 0, nbins = 50,
                               verbose = FALSE))
    expect_named(coef(fit), want[[i]])
    # one row per subject of newdata (a 40-sweep fit has not learnt how far
    # the latent distribution gets: the follow-up warning is beside the point)
    expect_identical(nrow(suppressWarnings(predict(fit, d[1:4, ], type = "cure"))),
                     length(unique(d$id[1:4])))
  }
})
