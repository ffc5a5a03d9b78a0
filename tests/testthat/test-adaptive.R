# The adaptive driver: its bookkeeping (resumption, a fixed kernel after the
# window, reproducibility however the chains run), its joint move, and
# agreement with promtimectd_.

adaptive_setup <- function(n = 300, seed = 11, window = 200L, scale = FALSE) {
  adaptive_fixture(n, seed, 5L, window, window, scale = scale)
}

run <- function(su, state, sweeps, ...) {
  s <- modifyList(su$settings, list(sweeps = sweeps, ...))
  curesampler:::run_adaptive(su$ll, state, s)
}

# A run's means with their Monte Carlo standard errors, and each block's
# acceptance after the window.
run_summary <- function(r) {
  acc <- r$state$accepted / r$state$post_sweeps
  names(acc) <- curesampler:::adaptive_blocks
  list(mean = colMeans(r$draws),
       se = apply(r$draws, 2L, posterior::mcse_mean), acc = acc)
}

# The worst difference of two runs' means over the sampled parameters, in
# units of their combined Monte Carlo standard error.
worst_z <- function(a, b) {
  sampled <- a$se > 0
  max(abs((a$mean - b$mean)[sampled] / sqrt(a$se^2 + b$se^2)[sampled]))
}

test_that("a run continued where it stopped gives the draws of one long run", {
  # With the parameters moved as they are, on the cure-probability scale,
  # whose coordinates the state carries, and by the Langevin move without
  # a frailty, whose gradient is made anew from the state.
  for (form in c("plain", "scale", "mala")) {
    su <- if (form == "mala") {
      adaptive_fixture(300, 11, 5L, 200L, 200L, frailty = FALSE)
    } else {
      adaptive_setup(scale = form == "scale")
    }
    su$settings$mala <- form == "mala"
    set.seed(3)
    long <- run(su, su$state, 500L)
    set.seed(3)
    a <- run(su, su$state, 130L)
    b <- run(su, a$state, 370L)
    expect_identical(rbind(a$draws, b$draws), long$draws)
    expect_identical(c(a$lp, b$lp), long$lp)
    expect_identical(b$state, long$state)
    # A run of no sweeps changes nothing.
    set.seed(3)
    none <- run(su, su$state, 0L)
    expect_identical(run(su, none$state, 500L)$draws, long$draws)
    # The window ends inside the first part and the kept draws start after it.
    expect_identical(nrow(long$draws), 300L)
    expect_identical(long$state$sweep, 500L)
    expect_identical(long$state$post_sweeps, 300L)
    # The kept log-posterior is that of the kept draws.
    expect_equal(long$lp[300],
                 curesampler:::log_posterior_draws(su$ll, long$draws[300, , drop = FALSE]),
                 tolerance = 1e-12)
  }
})

test_that("the cure probability's scale needs an intercept column of ones, read in pieces", {
  x <- cbind("(Intercept)" = 1, age = c(0.5, -1, 2, 0, 1, 3, -2))
  expect_identical(curesampler:::adaptive_cure_scale(x),
                   list(cure_intercept = 1L, reference = unname(c(1, colMeans(x)[2]))))
  all_one <- curesampler:::column_all_one
  for (piece in c(1L, 3L, 7L, 100L)) {
    for (at in c(1L, 3L, 4L, 7L)) {
      y <- x
      y[at, 1L] <- 1 + 2^-52
      expect_false(all_one(y, 1L, piece), info = paste(piece, at))
    }
    expect_true(all_one(x, 1L, piece), info = piece)
    expect_false(all_one(x, 2L, piece), info = piece)
  }
  y <- x
  y[7L, 1L] <- 0
  expect_identical(curesampler:::adaptive_cure_scale(y)$cure_intercept, 0L)
  expect_identical(curesampler:::adaptive_cure_scale(x[, 2:1])$cure_intercept,
                   2L)
  expect_identical(curesampler:::adaptive_cure_scale(unname(x))$cure_intercept,
                   0L)
})

test_that("with a frailty the cure intercept, frailty1 and the baseline are moved as psi, omega and a shifted baseline, with Jacobian 1", {
  # psi = log(-log L(theta_ref)), omega = frailty1 + log theta_ref and the
  # spline coefficients plus log theta_ref - psi, at a reference pattern;
  # the sampled vector is phi_bd[1:2], beta (3), lambda (1), frailty1,
  # frailty2.
  scale <- list(cure_intercept = 1L, reference = c(1, 0.3, -0.5))
  to <- function(x, inverse = FALSE) {
    curesampler:::adaptive_coordinates(x, 2L, 3L, 1L, scale, inverse)
  }
  # -log L from the Laplace transform written out plainly
  psi_of <- function(lt, f1, f2) {
    r <- min(max(plogis(f2), 0.0010000000474974513), 0.9990000128746033)
    v <- exp(f1)
    log(r / (v * (1 - r)) * expm1((1 - r) * log1p(v / r * exp(lt))))
  }
  set.seed(8)
  states <- expand.grid(f1 = c(-9, -2, 0, 1.5, 4), f2 = c(-9, -1, 0, 2.5, 9))
  for (i in seq_len(nrow(states))) {
    x <- c(rnorm(2), rnorm(3, sd = 1.5), rnorm(1), states$f1[i], states$f2[i])
    info <- paste("frailty", states$f1[i], states$f2[i])
    y <- to(x)
    lt <- sum(scale$reference * x[3:5])
    psi <- psi_of(lt, x[7], x[8])
    expect_identical(y[c(4:6, 8)], x[c(4:6, 8)], info = info)
    expect_equal(y[3], psi, tolerance = 1e-12, info = info)
    expect_equal(y[7], x[7] + lt, tolerance = 1e-15, info = info)
    expect_equal(y[1:2], x[1:2] + (lt - psi), tolerance = 1e-12, info = info)
    back <- to(y, inverse = TRUE)
    expect_equal(back, x, tolerance = 1e-12, info = info)
    expect_identical(back[c(4:6, 8)], x[c(4:6, 8)], info = info)
    # The whole map's Jacobian by central differences
    h <- 1e-5
    jac <- sapply(seq_along(y), function(j) {
      e <- replace(double(8), j, h)
      (to(y + e, TRUE) - to(y - e, TRUE)) / (2 * h)
    })
    expect_equal(det(jac), 1, tolerance = 1e-6, info = info)
  }
})

test_that("the driver samples the same posterior whether or not it moves psi and omega", {
  # Means of every sampled parameter of one long chain each, in units of
  # their combined Monte Carlo standard error.
  means <- function(scale, seed) {
    su <- adaptive_fixture(300, 11, seed, 2000L, 2000L, scale = scale,
                           threshold = TRUE)
    set.seed(seed)
    run_summary(run(su, su$state, 60000L, thin = 4L))
  }
  expect_lt(worst_z(means(FALSE, 21L), means(TRUE, 22L)), 4)
})

test_that("the second joint move, from a covariance of its own, leaves the posterior alone", {
  # After the window, with the other moves' covariance set apart from the
  # chain's own (twice its variances, no correlations, as a pooled one may
  # differ), against no second move: the means of one long chain each, in
  # units of their combined Monte Carlo standard error.
  means <- function(own, seed) {
    su <- adaptive_fixture(300, 11, seed, 2000L, 2000L, threshold = TRUE)
    set.seed(seed)
    st <- run(su, su$state, 2000L, joint_own = own)$state
    if (own) st$cov <- diag(2 * diag(st$cov))
    run_summary(run(su, st, 60000L, thin = 4L, joint_own = own))
  }
  a <- means(FALSE, 23L)
  b <- means(TRUE, 24L)
  expect_identical(a$acc[["joint_own"]], 0)
  expect_gt(b$acc[["joint_own"]], 0.05)
  expect_lt(b$acc[["joint_own"]], 0.5)
  expect_lt(worst_z(a, b), 4)
})

test_that("the Langevin move samples the posterior of the random-walk moves", {
  # Without a frailty, the means of one long chain each, in units of their
  # combined Monte Carlo standard error; and its acceptance settles near
  # its target after the window.
  means <- function(mala, seed) {
    su <- adaptive_fixture(300, 11, seed, 2000L, 2000L, threshold = TRUE,
                           frailty = FALSE)
    set.seed(seed)
    run_summary(run(su, su$state, 40000L, thin = 4L, mala = mala))
  }
  a <- means(FALSE, 25L)
  b <- means(TRUE, 26L)
  expect_gt(b$acc[["joint"]], 0.45)
  expect_lt(b$acc[["joint"]], 0.7)
  expect_identical(unname(b$acc[c("phi_bd", "beta", "lambda")]), c(0, 0, 0))
  expect_lt(worst_z(a, b), 4)
})

test_that("after the window nothing adapts", {
  su <- adaptive_setup()
  set.seed(4)
  warm <- run(su, su$state, 250L)
  frozen <- c("cov", "cov_own", "log_scale", "mean", "m2", "count")
  later <- run(su, warm$state, 300L)
  expect_identical(later$state[frozen], warm$state[frozen])
  # During the window they do change.
  early <- run(su, su$state, 150L)
  expect_false(identical(early$state$cov, su$state$cov))
  expect_identical(early$state$cov_own, early$state$cov)
  expect_false(identical(early$state$log_scale, su$state$log_scale))
  # Thinning keeps the sweeps past keep_after on multiples of thin.
  set.seed(4)
  all <- run(su, su$state, 550L)
  set.seed(4)
  thinned <- run(su, su$state, 550L, thin = 7L)
  expect_identical(thinned$draws, all$draws[seq(1, 350, by = 7), ])
})

test_that("ridge directions pair the cure intercept with the baseline and shared covariates across the parts", {
  r <- curesampler:::adaptive_ridges(3L, c("(Intercept)", "age", "stageII"),
                                     c("age", "treat"))
  expect_identical(colnames(r), c("ridge:(Intercept)", "ridge:age"))
  # phi_bd[1..3], cure (3), latent (2), frailty1, frailty2
  expect_identical(r[, 1], c(-1, -1, -1, 1, 0, 0, 0, 0, 0, 0))
  expect_identical(r[, 2], c(0, 0, 0, 0, 1, 0, -1, 0, 0, 0))
  expect_identical(dim(curesampler:::adaptive_ridges(3L, "x", "w")), c(7L, 0L))
  # Along the intercept ridge theta h0 stays put: the likelihood of a fit
  # whose latent distribution stays small barely moves.
  su <- adaptive_setup()
  st <- su$state
  row <- curesampler:::chain_row(c(st[c("phi_bd", "pen_bd", "delta_bd", "beta",
                                        "lambda", "frailty1", "frailty2")]))
  ridge <- curesampler:::adaptive_ridges(13L, c("(Intercept)", "age", "stageII"),
                                         c("age", "treat"))[, 1]
  at <- function(k) {
    r <- row
    r[1:13] <- r[1:13] + k * ridge[1:13]
    r[16] <- r[16] + k
    curesampler:::log_posterior_draws(su$ll, matrix(r, 1L)) +
      (r[16]^2) / (2 * 10^2)
  }
  expect_lt(abs(at(30) - at(40)), 1e-6 * abs(at(30)))
})

test_that("the joint move accepts near its target once adapted", {
  su <- adaptive_setup(n = 1000, window = 2000L)
  set.seed(5)
  warm <- run(su, su$state, 2000L)
  res <- run(su, warm$state, 3000L)
  acc <- res$state$accepted / res$state$post_sweeps
  names(acc) <- curesampler:::adaptive_blocks
  expect_gt(acc[["joint"]], 0.12)
  expect_lt(acc[["joint"]], 0.40)
  expect_true(all(acc[c("frailty1", "frailty2")] > 0.25 &
                    acc[c("frailty1", "frailty2")] < 0.65))
})

test_that("set.seed reproduces adaptive fits in sequence, forked and over rounds", {
  d <- frontend_sim()
  fit <- function(...) {
    set.seed(7)
    short_run(cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
                        cure = ~ age + stage, data = d, id = id, chains = 2,
                        nbins = 200, verbose = FALSE, ...))
  }
  a <- fit(iter = 700, burnin = 300, thin = 1)
  b <- fit(iter = 700, burnin = 300, thin = 1, cores = 2)
  expect_identical(a$draws, b$draws)
  # Rounds: 300 adapting and 300 kept, then 100 more within the budget: the
  # fixed run's draws (or its first 300, should the first round do).
  r <- suppressWarnings(fit(burnin = 300, max_sweeps = 700, cores = 2))
  n <- nrow(r$draws[[1]])
  expect_true(n %in% c(300L, 400L))
  expect_identical(r$draws, lapply(a$draws, function(x) x[seq_len(n), ]))
  # max_sweeps reached first: the draws decided, the warning names what has
  # not converged, and the summary repeats it.
  expect_false(r$convergence$machine_dependent)
  if (!r$convergence$converged) {
    expect_identical(r$convergence$stopped_by, "max_sweeps")
    expect_output(print(summary(r)),
                  "have not converged within 'max_sweeps' \\(700 sweeps a chain\\)")
  }
})

test_that("with a frailty the chains pool one covariance and keep their own for the second joint move", {
  d <- frontend_sim()
  fit <- function(frailty) {
    set.seed(9)
    short_run(cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
                        cure = ~ age + stage, data = d, id = id, chains = 3,
                        nbins = 200, iter = 600, burnin = 400, thin = 1,
                        frailty = frailty, verbose = FALSE))
  }
  f <- fit(TRUE)
  covs <- lapply(f$proposal, `[[`, "cov")
  own <- lapply(f$proposal, `[[`, "cov_own")
  expect_identical(covs[[2]], covs[[1]])
  expect_identical(covs[[3]], covs[[1]])
  expect_false(identical(own[[2]], own[[1]]))
  # the pooled covariance is the mean of the chains' own estimates
  expect_equal(covs[[1]], Reduce(`+`, own) / 3, tolerance = 1e-12)
  expect_true(all(f$accept[, "joint_own"] > 0))
  g <- fit(FALSE)
  expect_false("joint_own" %in% colnames(g$accept))
  expect_null(g$proposal[[1]]$cov_own)
})

test_that("the two samplers agree on the posterior means", {
  # Follow-up long enough for the cure fraction to be identified, where the
  # block-wise sampler mixes too.
  set.seed(8)
  d <- curesampler:::sim_cure_data(400, follow_up = 25, h0_floor = 0.2,
                                   censor_rate = 0.02)
  f <- function(sampler, ...) {
    set.seed(9)
    short_run(cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
                        cure = ~ age + stage, data = d, id = id, chains = 2,
                        nbins = 200, verbose = FALSE, sampler = sampler,
                        cores = 2, ...))
  }
  # promtimectd_ has no cure threshold: compare the same model
  a <- f("adaptive", iter = 12000, burnin = 2000, cure_threshold = Inf)
  b <- f("blockwise", iter = 40000, burnin = 5000, thin = 10)
  da <- do.call(rbind, a$draws)
  db <- do.call(rbind, b$draws)
  keep <- c("cure:age", "cure:stageII", "latent:age", "latent:treat")
  mcse <- function(fit) {
    vapply(keep, function(p) {
      posterior::mcse_mean(sapply(fit$draws, function(x) x[, p]))
    }, double(1))
  }
  z <- (colMeans(da[, keep]) - colMeans(db[, keep])) /
    sqrt(mcse(a)^2 + mcse(b)^2)
  expect_true(all(abs(z) < 4), info = paste(round(z, 2), collapse = " "))
})

test_that("the settings and state R builds are the lists the driver reads", {
  d <- frontend_sim(200, 11)
  fr <- curesampler:::frame_read(survival::Surv(start, stop, event) ~ age + treat,
                                 ~ age + stage, d, d$id)
  built <- curesampler:::layout_build(fr, curesampler:::check_rows(fr), 200,
                                      10, 2)
  layout <- built$layout
  proposal <- curesampler:::proposal_default(layout, 13L, built$info$n_events)
  # With a frailty, every coefficient sampled and two ridge directions;
  # without one, fewer coefficients and no ridges.
  cases <- list(list(frailty = TRUE, nse = 13L, ridges = TRUE),
                list(frailty = FALSE, nse = 9L, ridges = FALSE))
  holds <- function(x, table, info) {
    expect_identical(names(x), table$name, info = info)
    expect_identical(unname(vapply(x, typeof, "")), table$type, info = info)
    expect_identical(as.double(lengths(x)), table$length, info = info)
  }
  for (k in cases) {
    info <- paste("frailty", k$frailty)
    ll <- curesampler:::layout_list(layout, 10, 3, k$frailty)
    start <- curesampler:::fit_init(NULL, layout, k$nse, built$info)
    prop <- proposal
    prop$sigma_phi_bd <- prop$sigma_phi_bd[seq_len(k$nse), seq_len(k$nse)]
    ridges <- if (k$ridges) {
      curesampler:::adaptive_ridges(k$nse, c("(Intercept)", "age", "stage"),
                                    c("age", "treat"), k$frailty)
    }
    nridge <- NCOL(ridges) * k$ridges
    settings <- list(sweeps = 3L, window = 2L, thin = 1L, keep_after = 0L,
                     n_splines_estimate = k$nse, nu_bd = 1, adelta_bd = 1,
                     bdelta_bd = 1, joint = TRUE, ridges = ridges)
    state <- curesampler:::adaptive_state(start, prop, k$nse, 5L, nridge,
                                          k$frailty)
    lists <- curesampler:::adaptive_lists(ll, k$nse, nridge)
    holds(curesampler:::adaptive_settings(settings, length(state$mean),
                                          length(state$beta)),
          lists$settings, info)
    # Before the first sweep the stream is empty, to start from the seed;
    # after it, the driver's words.
    expect_length(state$stream, 0L)
    run <- curesampler:::run_adaptive(ll, state, settings)
    holds(run$state, lists$state, info)
    holds(replace(state, "stream", list(run$state$stream)), lists$state, info)
  }
  # Without a layout the names and types alone, and the thread limit that
  # the fit and the driver both refuse past.
  bare <- curesampler:::adaptive_lists()
  expect_identical(bare$state[c("name", "type")], lists$state[c("name", "type")])
  expect_true(all(is.na(bare$settings$length)))
  top <- bare$max_threads
  expect_error(curesampler:::run_adaptive(ll, state,
                                          c(settings, threads = top + 1L)),
               sprintf("threads = %d is outside 1..%d", top + 1L, top))
  expect_identical(nrow(curesampler:::run_adaptive(
    ll, state, c(settings, threads = top))$draws), 3L)
  expect_error(curesampler:::fit_threads(top + 1, "adaptive"),
               sprintf("from 1 to %d", top))
})

test_that("R's orders of the parameters are the compiled code's", {
  d <- frontend_sim(60, 3)
  # The compiled code's parts as R's lists of positions.
  runs <- function(t) {
    stats::setNames(lapply(seq_along(t$name), function(k) {
      t$offset[k] + seq_len(t$length[k])
    }), t$name)
  }
  ints <- function(x) lapply(x, as.integer)
  cases <- list(
    list(latent = ~ age + treat, cure = ~ age + stage, frailty = TRUE,
         nse = 13L, threshold = FALSE),
    list(latent = ~ age + treat, cure = ~ age + stage, frailty = FALSE,
         nse = 9L, threshold = TRUE),
    list(latent = ~ 1, cure = ~ 1, frailty = FALSE, nse = 0L,
         threshold = FALSE),
    list(latent = ~ treat, cure = ~ stage, frailty = TRUE, nse = 4L,
         threshold = TRUE))
  for (k in cases) {
    info <- paste(deparse(k$latent), deparse(k$cure), "frailty", k$frailty,
                  "threshold", k$threshold)
    fr <- curesampler:::frame_read(
      stats::update(k$latent, survival::Surv(start, stop, event) ~ .),
      k$cure, d, d$id)
    at <- if (k$threshold) max(d$stop[d$event == 1]) else Inf
    built <- curesampler:::layout_build(fr, curesampler:::check_rows(fr), 50,
                                        10, 2, threshold = at)
    layout <- built$layout
    ll <- curesampler:::layout_list(layout, 10, 3, k$frailty)
    expect_identical(ll$cured_bin > 0L, k$threshold, info = info)
    lists <- curesampler:::adaptive_lists(ll, k$nse, 0L)
    nspl <- layout$nsplines_bd
    xn <- colnames(layout$x)
    wn <- colnames(layout$w)
    cols <- runs(lists$chain)
    expect_identical(ints(curesampler:::chain_columns(
      nspl, length(xn), length(wn), k$frailty)), cols, info = info)
    expect_identical(ints(curesampler:::sampled_columns(
      k$nse, length(xn), length(wn), k$frailty)), runs(lists$sampled),
      info = info)
    labels <- list(phi_bd = sprintf("phi_bd[%d]", seq_len(nspl)),
                   pen_bd = "pen_bd", delta_bd = "delta_bd",
                   beta = sprintf("cure:%s", xn),
                   lambda = sprintf("latent:%s", wn),
                   frailty1 = "frailty1", frailty2 = "frailty2")
    want <- character(sum(lists$chain$length))
    for (p in names(cols)) want[cols[[p]]] <- labels[[p]][seq_along(cols[[p]])]
    nm <- curesampler:::chain_names(nspl, xn, wn, k$frailty)
    expect_identical(nm, want, info = info)

    # The driver writes each part where the layout has it, and the draws'
    # reader takes them so; with no frailty, none of its columns.
    start <- curesampler:::fit_init(NULL, layout, k$nse, built$info)
    if (!k$frailty) start$frailty1 <- start$frailty2 <- 0
    prop <- curesampler:::proposal_default(layout, nspl, built$info$n_events)
    prop$sigma_phi_bd <- prop$sigma_phi_bd[seq_len(k$nse), seq_len(k$nse),
                                           drop = FALSE]
    state <- curesampler:::adaptive_state(start, prop, k$nse, 5L, 0L,
                                          k$frailty)
    settings <- list(sweeps = 4L, window = 2L, thin = 1L, keep_after = 0L,
                     n_splines_estimate = k$nse, nu_bd = 1, adelta_bd = 1,
                     bdelta_bd = 1, joint = TRUE)
    set.seed(1)
    run <- curesampler:::run_adaptive(ll, state, settings)
    expect_identical(ncol(run$draws), length(nm), info = info)
    last <- run$draws[nrow(run$draws), ]
    for (p in names(cols)[lengths(cols) > 0L]) {
      expect_identical(last[cols[[p]]], run$state[[p]], info = paste(info, p))
    }
    expect_equal(curesampler:::log_posterior_draws(ll, run$draws), run$lp,
                 tolerance = 1e-12, info = info)
    expect_error(curesampler:::log_posterior_draws(ll, cbind(run$draws, 0)),
                 sprintf("has %d columns, the layout's parameters are %d",
                         length(nm) + 1L, length(nm)), info = info)
  }
})

test_that("the adaptive driver refuses what promtimectd_ refuses and stops cleanly", {
  su <- adaptive_setup()
  for (nm in names(broken_layouts())) {
    b <- broken_layouts()[[nm]]
    ll <- curesampler:::layout_list(b$layout, 10, 3)
    st <- su$state
    expect_error(curesampler:::run_adaptive(ll, st, c(su$settings, sweeps = 2L)),
                 b$c_msg, info = nm)
  }
  # Values out of range are the driver's to refuse; types and lengths the
  # boundary's.
  refused <- list(
    list(list(thin = 0L), NULL, "thin = 0 must be at least 1"),
    list(list(sweeps = -1L), NULL, "sweeps, window and keep_after"),
    list(list(window = NA_integer_), NULL, "setting 'window' must not be NA"),
    list(list(joint = NA), NULL, "setting 'joint' must be TRUE or FALSE"),
    list(list(nu_bd = 1L), NULL, "'nu_bd' of the settings list must be of type double"),
    list(NULL, list(stream = integer(8)), "stream is all zero"),
    list(NULL, list(stream = 1:3), "'stream' of the chain state must be 8 integers or empty"),
    list(NULL, list(sweep = -1L), "counts must not be negative"),
    list(NULL, list(cov = su$state$cov[-1, ]), "'cov' of the chain state"))
  built <- curesampler:::adaptive_settings(c(su$settings, sweeps = 2L),
                                           length(su$state$mean),
                                           length(su$state$beta))
  for (r in refused) {
    s <- modifyList(built, as.list(r[[1]]))
    st <- modifyList(su$state, as.list(r[[2]]))
    expect_error(.Call(curesampler:::C_adaptive_call, su$ll, st, s), r[[3]],
                 info = r[[3]])
  }
  # A time limit stops a long run; the session goes on.
  setTimeLimit(elapsed = 0.5, transient = TRUE)
  expect_error(run(su, su$state, 1e7L), "time limit")
  setTimeLimit()
  expect_identical(nrow(run(su, su$state, 250L)$draws), 50L)
  # A user covariance that is not positive definite is refused in R.
  d <- frontend_sim()
  expect_error(cure_mcmc(survival::Surv(start, stop, event) ~ age + treat,
                         cure = ~ age + stage, data = d, id = id,
                         chains = 1, iter = 50, verbose = FALSE,
                         proposal = list(sigma_phi_bd = diag(13),
                                         sigma_beta = -diag(3),
                                         sigma_lambda = diag(2))),
               "singular or not positive definite")
})
