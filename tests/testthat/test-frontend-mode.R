# The mode start (init = "mode"): the search, the per-chain starts and the
# fits that start from them.

mode_fixture <- function() {
  fx <- adaptive_fixture(300, 11, 1L, 10L, 0L)
  d <- frontend_sim(300, 11)
  fr <- curesampler:::frame_read(survival::Surv(start, stop, event) ~ age + treat,
                                 ~ age + stage, d, d$id)
  built <- curesampler:::layout_build(fr, curesampler:::check_rows(fr), 200,
                                      10, 2, threshold = Inf)
  list(ll = fx$ll,
       start = curesampler:::fit_init(NULL, built$layout, 13L, built$info),
       proposal = curesampler:::proposal_default(built$layout, 13L,
                                                 built$info$n_events))
}

test_that("the mode search climbs to a stationary point of the log-posterior", {
  fx <- mode_fixture()
  found <- curesampler:::mode_search(fx$ll, fx$start, fx$proposal, 13L, TRUE)
  cols <- curesampler:::sampled_columns(13L, 3L, 2L, TRUE)
  scale <- curesampler:::mode_scale(fx$proposal, cols)
  expect_gt(found$lp, found$lp_start + 10)
  expect_equal(found$lp, curesampler:::log_posterior_draws(
    fx$ll, matrix(curesampler:::chain_row(found$start), 1L)))
  # the gradient per posterior standard deviation
  expect_lt(max(abs(found$gradient * scale)), 0.05)
  # near the optimum: a long search on from it gains little
  x <- curesampler:::mode_vector(found$start, cols)
  on <- stats::optim(x, function(v) -curesampler:::log_posterior_draws(
    fx$ll, matrix(curesampler:::chain_row(
      curesampler:::mode_state(found$start, v, cols)), 1L)),
    method = "Nelder-Mead", control = list(maxit = 4000))
  expect_lt(-on$value - found$lp, 0.05)
  expect_silent(chol(found$cov))
  # pen_bd and delta_bd, drawn by Gibbs steps, stay where they started
  expect_identical(found$start[c("pen_bd", "delta_bd")],
                   fx$start[c("pen_bd", "delta_bd")])
})

test_that("each chain's mode start is a function of its seed alone", {
  fx <- mode_fixture()
  found <- curesampler:::mode_search(fx$ll, fx$start, fx$proposal, 13L, TRUE,
                                     maxit = 20L)
  set.seed(5)
  before <- .Random.seed
  a <- curesampler:::mode_starts(found, fx$ll, c(7L, 8L, 9L), 13L, TRUE)
  expect_identical(.Random.seed, before)
  b <- curesampler:::mode_starts(found, fx$ll, c(9L, 7L), 13L, TRUE)
  expect_identical(b, a[c(3L, 1L)])
  expect_false(identical(a[[1L]]$beta, a[[2L]]$beta))
  # spread about the mode, on the scale of the approximation
  x <- vapply(a, function(s) s$beta[1L], double(1)) - found$start$beta[1L]
  expect_true(all(abs(x) < 10 * sqrt(found$cov[14L, 14L])))
})

test_that("a fit from the mode start is the same for the same seed", {
  fit <- function(seed, ...) {
    set.seed(seed)
    frontend_quick_fit(init = "mode", ...)$draws
  }
  a <- fit(3)
  expect_identical(fit(3), a)
  expect_false(identical(fit(4)[[1L]][1L, ], a[[1L]][1L, ]))
  # the chains start apart
  expect_false(identical(a[[1L]][1L, ], a[[2L]][1L, ]))
  expect_identical(fit(3, threads = 2), a)
  set.seed(3)
  f <- frontend_quick_fit(init = "mode")
  expect_identical(f$settings$start_from, "mode")
  expect_true(any(grepl("^Started at the mode: each chain from its own draw",
                        capture.output(print(f)))))
})

test_that("the adaptive sampler starts at the mode by default only on large data", {
  from <- curesampler:::fit_start_from
  big <- curesampler:::mode_events
  cases <- list(
    list(NULL, "adaptive", big - 1L, "default"),
    list(NULL, "adaptive", big, "mode"),
    list(NULL, "blockwise", big, "default"),
    list("mode", "adaptive", 10L, "mode"),
    list(list(beta = 0), "adaptive", big, "given"))
  for (k in cases) {
    expect_identical(from(k[[1L]], k[[2L]], k[[3L]]), k[[4L]],
                     info = paste(k[[2L]], k[[3L]]))
  }
})
