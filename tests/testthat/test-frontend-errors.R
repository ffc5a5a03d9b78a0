test_that("bad data are refused with a message naming the problem", {
  base <- frontend_rows()
  edit <- function(f) {
    d <- base
    f(d)
  }
  cases <- list(
    list(edit(function(d) { d$start <- as.character(d$start); d }),
         "start times .* must be numeric"),
    list(edit(function(d) { d$stop[1] <- 0.5; d$start[2] <- 2.6; d }),
         "'stop' .* must be greater"),
    list(edit(function(d) { d$start[2] <- 2.5; d }),
         "row 2 .*zero-length interval"),
    list(edit(function(d) { d$stop[4] <- -1; d }), "must not be negative"),
    list(edit(function(d) { d$stop[4] <- Inf; d }), "must be finite"),
    list(edit(function(d) { d$start[2] <- 0.5; d }), "row 2 .*overlaps"),
    list(edit(function(d) { d$start[2] <- 1.5; d }), "row 2 .*gap"),
    list(data.frame(id = 1, start = c(0, 2, 1), stop = c(1, 3, 2), event = 0,
                    z = 0, x = 1), "row 3 .*out of time order"),
    list(edit(function(d) { d$id <- c(1, 2, 1, 3); d }), "contiguous"),
    list(edit(function(d) { d$x[2] <- 9; d }),
         "row 2 .*cure covariates change within a theta record"),
    list(edit(function(d) { d$event[4] <- 2; d }), "must be 0 or 1"),
    # a value too small to move a sum of the indicators
    list(edit(function(d) { d$event[4] <- 1e-300; d }), "row 4 .*must be 0 or 1"),
    list(edit(function(d) { d$event[2] <- 1; d }),
         "row 2 .*not the subject's last"),
    list(edit(function(d) { d$start[4] <- 1; d }),
         "row 4 .*must start at 0.*delayed entry"),
    list(edit(function(d) { d$z[3] <- -Inf; d }), "infinite values in latent"),
    list(edit(function(d) { d$id <- as.list(d$id); d }), "'id' must be a vector"),
    list(edit(function(d) { d$stop <- d$stop * 1e200; d$start <- d$start * 1e200; d }),
         "time scale .* too extreme"),
    # finite times whose sum overflows
    list(edit(function(d) {
      d$stop <- d$stop * 4e307
      d$start <- d$start * 4e307
      d
    }),
         "time scale .* too extreme"),
    list(base[0, ], "'data' has no rows"),
    list(as.list(base), "'data' must be a data frame"))
  for (cs in cases) {
    expect_error(fit_rows(cs[[1]]), cs[[2]])
  }
})

test_that("data of one row a subject are held to the same rules", {
  # ids that increase from row to row: no subject has a second row
  one <- data.frame(id = c(2, 5, 9, 12), start = 0, stop = c(2, 5, 4, 1),
                    event = c(0, 1, 0, 1), z = c(0.1, 0.2, 0.3, 0.4),
                    x = c(1, 2, 1, 2))
  late <- one
  late$start[3] <- 1
  cases <- list(
    list(late, NULL, "row 3 of 'data' \\(id 9\\): the first row of a subject must start at 0"),
    list(late, "none", "row 3 .*without 'id' every row is a subject of its own"),
    list(transform(one, stop = c(2, 0, 4, 1)), NULL, "row 2 .*zero-length"),
    list(transform(one, event = c(0, 1, 0.5, 1)), NULL, "row 3 .*must be 0 or 1"))
  for (cs in cases) {
    if (identical(cs[[2]], "none")) {
      expect_error(short_run(cure_mcmc(survival::Surv(start, stop, event) ~ z,
                                       cure = ~ x, data = cs[[1]], chains = 1,
                                       iter = 10, burnin = 5, verbose = FALSE)),
                   cs[[3]])
    } else {
      expect_error(fit_rows(cs[[1]]), cs[[3]])
    }
  }
  # and numbered as ids of any form are: in order of id, equal values one
  ids <- list(1:5, c(2, 3.5, 10, 11, 40), c(-0, 0, 1), c(5, 3, 3, 1),
              c(0.1 + 0.2, 0.3), c("b", "a", "c"), factor(c("y", "x", "y")),
              c(1, NA, 2))
  for (id in ids) {
    u <- unique(id)
    expect_identical(curesampler:::frame_subjects(id), match(id, u[order(u)]))
    expect_identical(curesampler:::layout_ids(id), u)
  }
})

test_that("bad settings are refused before anything is built", {
  d <- frontend_rows()
  cases <- list(
    list(list(iter = -5), "'iter' must be a single whole number of at least 1"),
    list(list(iter = c(10, 20)), "'iter' .*length 2"),
    list(list(burnin = 10), "'burnin' .* smaller than 'iter'"),
    list(list(burnin = 20), "'burnin' .* smaller than 'iter'"),
    list(list(thin = 0), "'thin'"),
    list(list(chains = 1.5), "'chains' must be a single whole number"),
    list(list(ndx = 0), "'ndx' must be .* at least 1"),
    list(list(order = 0), "'order' must be .* at least 1"),
    list(list(order = 4, ndx = 1), "'order' must be smaller"),
    list(list(nbins = c(10, 20)), "'nbins'"),
    list(list(sd_cov = 0), "'sd_cov' must be .* greater than 0"),
    list(list(nu_bd = -1), "'nu_bd'"),
    list(list(pilot = 5), "'pilot'"),
    list(list(cores = 0), "'cores'"),
    list(list(verbose = NA), "'verbose' must be TRUE or FALSE"),
    list(list(cluster = "two"), "'cluster' must be a cluster"),
    list(list(boundary = 3), "'boundary' must be .* no smaller than"),
    list(list(n_splines_estimate = 99), "at most the number of splines"),
    list(list(init = list(beta = 1)), "'init\\$beta' must be .* length 2"),
    list(list(init = list(foo = 1)), "'init' must be \"mode\" or a named list"),
    list(list(init = "modes"), "'init' must be \"mode\" or a named list"))
  for (cs in cases) {
    expect_error(do.call(fit_rows, c(list(d), cs[[1]])), cs[[2]])
  }
})

test_that("user proposal covariances must fit and be positive definite", {
  d <- frontend_rows()
  good <- list(sigma_phi_bd = diag(4), sigma_beta = diag(2),
               sigma_lambda = diag(1))
  bad <- function(nm, v) {
    p <- good
    p[[nm]] <- v
    p
  }
  cases <- list(
    list(bad("sigma_beta", matrix(1, 2, 2)), "singular or not positive"),
    list(bad("sigma_beta", diag(c(1, -1))), "singular or not positive"),
    list(bad("sigma_beta", matrix(c(1, 0.5, 0, 1), 2)), "symmetric"),
    list(bad("sigma_phi_bd", diag(3)), "4 x 4"),
    list(bad("sigma_lambda", 1), "1 x 1"),
    list(good[1:2], "'proposal' must be a list"))
  for (cs in cases) {
    expect_error(fit_rows(d, ndx = 1, proposal = cs[[1]]), cs[[2]])
  }
  fit <- fit_rows(d, ndx = 1, proposal = good)
  expect_s3_class(fit, "cure_mcmc")
})

test_that("the left-hand side must be a Surv() call", {
  d <- frontend_rows()
  expect_error(fit_rows(d, formula = stop ~ z), "Surv\\(start, stop, event\\)")
  expect_error(fit_rows(d, cure = x ~ 1), "'cure' must be a one-sided")
})

test_that("an adaptation window longer than the run still gives a fit, with rates over all sweeps", {
  for (u in c(10, 1e9)) {
    expect_warning(fit <- fit_rows(frontend_rows(), updatesd = u,
                                   sampler = "blockwise"),
                   "adapt over the whole run.*over all its sweeps")
    expect_s3_class(fit, "cure_mcmc")
    expect_true(all(fit$accept >= 0 & fit$accept <= 1), info = u)
  }
  # A window inside the run gives no warning.
  expect_silent(fit_rows(frontend_rows(), updatesd = 5, sampler = "blockwise"))
})

test_that("a proposal covariance is judged on its own scale", {
  d <- frontend_rows()
  # z in large units: a latent coefficient of the order of 1e-6
  d$z <- d$z * 1e6
  tiny <- list(sigma_phi_bd = diag(4), sigma_beta = diag(2),
               sigma_lambda = matrix(1e-13))
  for (sampler in c("adaptive", "blockwise")) {
    fit <- fit_rows(d, ndx = 1, proposal = tiny, sampler = sampler)
    expect_s3_class(fit, "cure_mcmc")
  }
  cases <- list(list(diag(c(1e-13, 2e-13)), NA),
                list(1e-13 * matrix(1, 2, 2), "singular or not positive"),
                list(1e-13 * matrix(c(1, 0.5, 0, 1), 2), "symmetric"),
                list(diag(c(1, 1e-13)), "singular or not positive"),
                list(matrix(0, 2, 2), "singular or not positive"))
  for (cs in cases) {
    if (is.na(cs[[2]])) {
      expect_silent(curesampler:::check_covariance(cs[[1]], 2L, "S"))
    } else {
      expect_error(curesampler:::check_covariance(cs[[1]], 2L, "S"), cs[[2]])
    }
  }
})

test_that("a cluster that no longer answers is reported as needing a restart", {
  skip_on_os("windows")
  cl <- parallel::makePSOCKcluster(1)
  parallel::stopCluster(cl)
  expect_error(fit_rows(frontend_rows(), chains = 2, cluster = cl),
               "the cluster does not answer .*start a new one")
})

test_that("one kept draw per chain is summarised without the diagnostics, saying why", {
  fit <- fit_rows(frontend_rows(), chains = 2, iter = 10, burnin = 5, thin = 5)
  expect_identical(nrow(fit$draws[[1]]), 1L)
  s <- summary(fit)
  expect_true(all(is.na(s$table[, c("rhat", "ess_bulk")])))
  expect_output(print(s), "Too few kept draws to judge convergence")
})

test_that("a step after sampling that fails is a warning, and the draws are kept", {
  boom <- function(...) stop("boom")
  steps <- list(edge_check = "the check for draws at the numerical edge",
                convergence_warn_fixed = "the judgement of convergence")
  ns <- asNamespace("curesampler")
  for (nm in names(steps)) {
    real <- get(nm, envir = ns)
    utils::assignInNamespace(nm, boom, "curesampler")
    expect_warning(fit <- fit_rows(frontend_rows()),
                   paste0("returned without ", steps[[nm]],
                          ", which failed: boom"), info = nm)
    utils::assignInNamespace(nm, real, "curesampler")
    expect_identical(nrow(fit$draws[[1]]), 5L, info = nm)
  }
})
