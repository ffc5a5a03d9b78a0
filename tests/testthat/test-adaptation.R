# The adaptive driver's adaptation pieces (src/adaptation.h) against answers
# worked out by hand: the epochs of a schedule, the running covariance and
# its regularisation, and the proposal factors of a known covariance.

schedule <- function(window, sweeps = window + 10L) {
  .Call(curesampler:::C_epoch_schedule_call, as.integer(window),
        as.integer(sweeps))
}

test_that("the epochs double in length and end at the window, the first half of the first left out", {
  # window / 2^k for k = K..0, window / 2^K the first end at or above 100;
  # counting starts half-way to the first end.
  cases <- list(
    list(window = 1000L, ends = c(125L, 250L, 500L, 1000L), from = 63L),
    list(window = 399L, ends = c(199L, 399L), from = 100L),
    list(window = 200L, ends = c(100L, 200L), from = 51L),
    list(window = 150L, ends = 150L, from = 76L),
    # shorter than the first end: one epoch, the window itself
    list(window = 50L, ends = 50L, from = 26L),
    list(window = 1L, ends = 1L, from = 1L))
  for (k in cases) {
    s <- schedule(k$window)
    info <- paste("window", k$window)
    expect_identical(which(s$ends), k$ends, info = info)
    expect_identical(which(s$counts), seq(k$from, k$window), info = info)
    expect_identical(which(s$adapts), seq_len(k$window), info = info)
  }
  # no window: nothing adapts
  s <- schedule(0L, 20L)
  expect_false(any(s$adapts | s$counts | s$ends))
})

welford <- function(x, cov = diag(ncol(x)), split = 0L) {
  .Call(curesampler:::C_welford_call, x, cov, as.integer(split))
}

test_that("the running covariance is the sample covariance, with a ridge of 1e-6 of each variance", {
  x <- cbind(c(1.5, -0.25, 3, 0.5, 2, -1), c(2, 1, 4.5, 0, 3, 1.25),
             c(-3, 0.5, 1, 2, -2.5, 0))
  r <- welford(x)
  expect_identical(r$count, nrow(x))
  expect_equal(r$mean, colMeans(x), tolerance = 1e-14)
  expect_equal(r$m2 / (nrow(x) - 1), cov(x), tolerance = 1e-13)
  want <- cov(x)
  diag(want) <- diag(want) * (1 + 1e-6)
  expect_equal(r$cov, want, tolerance = 1e-13)
  # A run saved and loaded part-way continues as one that was not.
  for (k in c(1L, 3L, nrow(x))) {
    expect_identical(welford(x, split = k), r, info = paste("split", k))
  }
})

test_that("the running covariance keeps what it cannot estimate", {
  x <- cbind(c(1.5, -0.25, 3, 0.5, 2, -1), 7, c(-3, 0.5, 1, 2, -2.5, 0))
  start <- matrix(c(2, 0.5, 0.1, 0.5, 3, 0.2, 0.1, 0.2, 4), 3)
  # a parameter that did not move: its starting variance, no covariance
  r <- welford(x, start)
  want <- cov(x)
  diag(want) <- diag(want) * (1 + 1e-6)
  want[2, ] <- want[, 2] <- 0
  want[2, 2] <- start[2, 2]
  expect_equal(r$cov, want, tolerance = 1e-13)
  # fewer than three draws: the starting covariance as it was
  expect_identical(welford(x[1:2, ], start)$cov, start)
})

factory <- function(cov, offsets, sizes) {
  .Call(curesampler:::C_proposal_factory_call, cov, as.integer(offsets),
        as.integer(sizes))
}

test_that("the proposals are 2.38^2 / d times the blocks' conditional covariances and the joint covariance", {
  # Two parameters: the first given the second has variance 4 - 2^2 / 3,
  # the second given the first 3 - 2^2 / 4.
  s <- matrix(c(4, 2, 2, 3), 2)
  r <- factory(s, c(0, 1), c(1, 1))
  expect_identical(r$cov, s)
  expect_equal(r$blocks[[1]], matrix(2.38 * sqrt(8 / 3)), tolerance = 1e-14)
  expect_equal(r$blocks[[2]], matrix(2.38 * sqrt(2)), tolerance = 1e-14)
  # (2.38^2 / 2) s = L L', L lower: s's factor is (2, 0; 1, sqrt(2))
  expect_equal(r$joint, 2.38 / sqrt(2) * matrix(c(2, 1, 0, sqrt(2)), 2),
               tolerance = 1e-14)

  # Three parameters, a block of two: the Schur complement.
  s <- matrix(c(4, 2, 0.5, 2, 3, 0.3, 0.5, 0.3, 2), 3)
  r <- factory(s, c(0, 2), c(2, 1))
  lb <- r$blocks[[1]]
  expect_identical(lb[1, 2], 0)
  schur <- s[1:2, 1:2] - s[1:2, 3, drop = FALSE] %*% s[3, 1:2, drop = FALSE] /
    s[3, 3]
  expect_equal(lb %*% t(lb), 2.38^2 / 2 * schur, tolerance = 1e-13)
  v3 <- s[3, 3] - s[3, 1:2] %*% solve(s[1:2, 1:2], s[1:2, 3])
  expect_equal(r$blocks[[2]], 2.38 * sqrt(v3), tolerance = 1e-13)
  expect_equal(r$joint, t(chol(2.38^2 / 3 * s)), tolerance = 1e-13)
  # an empty block has no factor
  expect_identical(dim(factory(s, c(0, 3), c(3, 0))$blocks[[2]]), c(0L, 0L))
})

test_that("a base covariance that is not positive definite becomes its diagonal", {
  # indefinite: the diagonal; a variance that is not positive, 1e-4
  cases <- list(
    list(cov = matrix(c(1, 2, 2, 1), 2), diag = c(1, 1)),
    list(cov = matrix(c(-1, 0, 0, 4), 2), diag = c(1e-4, 4)),
    list(cov = matrix(c(NaN, 0.5, 0.5, 4), 2), diag = c(1e-4, 4)))
  for (k in cases) {
    r <- factory(k$cov, c(0, 1), c(1, 1))
    info <- paste(k$cov, collapse = " ")
    expect_identical(r$cov, diag(k$diag), info = info)
    expect_equal(r$joint, diag(2.38 * sqrt(k$diag / 2)), tolerance = 1e-14,
                 info = info)
    expect_equal(unlist(r$blocks), 2.38 * sqrt(k$diag), tolerance = 1e-14,
                 info = info)
  }
})
