# The exact gradient of the log-posterior (log_posterior_gradient()): the
# value to the bit of log_posterior_draws(), the gradient against finite
# differences of the compiled evaluator and of the plain R formulation, and
# the same bits for any number of threads.

gradient_of <- function(d, s, fr, threads = 1L) {
  ll <- curesampler:::layout_list(d, d$sd_cov, d$sd_frailty, fr)
  row <- curesampler:::chain_row(c(s, delta_bd = 0), fr)
  list(ll = ll, row = row,
       out = curesampler:::log_posterior_gradient(ll, matrix(row, 1L), threads))
}

# Central differences of f at x along each coordinate, Richardson-extrapolated
# from steps h and 2h: an error of order h^4.
richardson <- function(f, x, h = 1e-3) {
  vapply(seq_along(x), function(j) {
    e <- replace(double(length(x)), j, h)
    d1 <- (f(x + e) - f(x - e)) / (2 * h)
    d2 <- (f(x + 2 * e) - f(x - 2 * e)) / (4 * h)
    (4 * d1 - d2) / 3
  }, double(1))
}

test_that("the gradient is that of the log-posterior, in every part of the model", {
  set.seed(20270102)
  base <- function(...) curesampler:::sim_layout(n = 40, max_theta = 3, max_cox = 4, ...)
  # layout, frailty, and the state's changes
  cases <- list(
    "several theta records, time-dependent covariates" =
      list(d = base(), fr = TRUE, s = list()),
    "no frailty" = list(d = base(), fr = FALSE, s = list()),
    "a cure threshold" = list(d = cured_layout(40, from = 15L), fr = TRUE,
                              s = list()),
    "a cure threshold, no frailty" = list(d = cured_layout(40, from = 15L),
                                          fr = FALSE, s = list()),
    "repf2 just inside its upper clamp" = list(d = base(), fr = TRUE,
                                               s = list(frailty2 = 6.5)),
    "repf2 beyond its upper clamp" = list(d = base(), fr = TRUE,
                                          s = list(frailty2 = 7.5)),
    "repf2 beyond its lower clamp" = list(d = base(), fr = TRUE,
                                          s = list(frailty2 = -7.5)),
    "latent densities below the floor" = list(
      d = base(basis = "bspline"), fr = TRUE,
      s = list(phi_bd = rep(-20, 5))))
  for (nm in names(cases)) {
    cs <- cases[[nm]]
    d <- cs$d
    d$frailty <- cs$fr
    s <- modifyList(sim_state(d), cs$s)
    if (!cs$fr) s$frailty1 <- s$frailty2 <- 0
    g <- gradient_of(d, s, cs$fr)
    expect_identical(g$out$lp, curesampler:::log_posterior_draws(
      g$ll, matrix(g$row, 1L)), info = nm)
    cols <- curesampler:::chain_columns(d$nsplines_bd, ncol(d$x), ncol(d$w),
                                        cs$fr)
    fixed <- c(cols$pen_bd, cols$delta_bd)
    expect_identical(g$out$gradient[1L, fixed], c(0, 0), info = nm)
    at <- setdiff(seq_along(g$row), fixed)
    compiled <- function(x) {
      curesampler:::log_posterior_draws(g$ll, matrix(replace(g$row, at, x), 1L))
    }
    plain <- function(x) {
      row <- replace(g$row, at, x)
      st <- lapply(cols, function(k) row[k])
      if (!cs$fr) st$frailty1 <- st$frailty2 <- 0
      ref_log_posterior(d, st, frailty = cs$fr)
    }
    exact <- g$out$gradient[1L, at]
    for (f in list(compiled = compiled, plain = plain)) {
      num <- richardson(f, g$row[at])
      expect_true(all(abs(exact - num) <= 1e-6 * pmax(abs(num), 1)),
                  info = nm)
    }
  }
  # beyond the clamp, frailty2's slope is its prior's alone
  d <- cases[[6L]]$d
  s <- modifyList(sim_state(d), list(frailty2 = 7.5))
  g <- gradient_of(d, s, TRUE)
  expect_identical(g$out$gradient[1L, ncol(g$out$gradient)],
                   -7.5 / d$sd_frailty^2)
})

test_that("the gradient has the same bits for any number of threads", {
  set.seed(7)
  # more subjects than one chunk of the subjects holds
  d <- curesampler:::sim_layout(n = 1300, max_theta = 2, max_cox = 3)
  ll <- curesampler:::layout_list(d, d$sd_cov, d$sd_frailty, TRUE)
  rows <- t(replicate(3L, curesampler:::chain_row(c(sim_state(d),
                                                    delta_bd = 1))))
  one <- curesampler:::log_posterior_gradient(ll, rows, 1L)
  three <- curesampler:::log_posterior_gradient(ll, rows, 3L)
  expect_identical(three, one)
  expect_identical(one$lp, curesampler:::log_posterior_draws(ll, rows))
  expect_identical(dim(one$gradient), dim(rows))
  # each row on its own
  expect_identical(curesampler:::log_posterior_gradient(ll, rows[2L, , drop = FALSE],
                                                        3L)$gradient,
                   one$gradient[2L, , drop = FALSE])
})

test_that("the gradient's call refuses a wrong draws matrix or thread count", {
  d <- fixture_layout()
  ll <- curesampler:::layout_list(d, d$sd_cov, d$sd_frailty, TRUE)
  row <- curesampler:::chain_row(c(fixture_state(), delta_bd = 1))
  f <- curesampler:::log_posterior_gradient
  expect_error(f(ll, matrix(row[-1L], 1L)), "'draws' has 8 columns")
  for (th in list(0L, NA_integer_, 1000L)) {
    expect_error(f(ll, matrix(row, 1L), th), "'threads' must be a whole number")
  }
  expect_identical(f(ll, matrix(0, 0L, length(row)))$gradient,
                   matrix(0, 0L, length(row)))
})

test_that("the mode search on the exact gradient is the same for any number of threads", {
  d <- frontend_sim(700, 11)
  fr <- curesampler:::frame_read(survival::Surv(start, stop, event) ~ age + treat,
                                 ~ age + stage, d, d$id)
  built <- curesampler:::layout_build(fr, curesampler:::check_rows(fr), 200,
                                      10, 2, threshold = Inf)
  ll <- curesampler:::layout_list(built$layout, 10, 3)
  start <- curesampler:::fit_init(NULL, built$layout, 13L, built$info)
  proposal <- curesampler:::proposal_default(built$layout, 13L,
                                             built$info$n_events)
  search <- function(threads) {
    curesampler:::mode_search(ll, start, proposal, 13L, TRUE, maxit = 30L,
                              threads = threads)
  }
  one <- search(1L)
  expect_identical(search(3L), one)
  expect_gt(one$lp, one$lp_start + 10)
  # the gradient it reports is the exact one at the mode
  at <- curesampler:::log_posterior_gradient(
    ll, matrix(curesampler:::chain_row(one$start), 1L))
  chain <- curesampler:::chain_columns(13L, 3L, 2L)
  sampled <- unlist(chain[curesampler:::sampled_parts], use.names = FALSE)
  expect_identical(one$lp, at$lp)
  expect_equal(one$gradient, -at$gradient[1L, sampled], tolerance = 1e-12)
})

test_that("the Hessian by central differences of the gradient", {
  # f(u) = u'Au / 2 + sum(u^4) / 4: its Hessian A + diag(3 u^2), and the
  # differences' error h^2 on the diagonal
  A <- matrix(c(2, 0.5, -0.3, 0.5, 1, 0.2, -0.3, 0.2, 3), 3)
  u <- c(0.4, -1.2, 0.7)
  gr <- function(U) U %*% A + U^3
  H <- curesampler:::mode_hessian(gr, u, 1e-3)
  expect_equal(H, A + diag(3 * u^2), tolerance = 1e-6)
  expect_identical(H, t(H))
  expect_identical(curesampler:::mode_hessian(gr, double(), 1e-3),
                   matrix(0, 0L, 0L))
})
