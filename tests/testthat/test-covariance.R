# covariance_ through .Fortran, and the R wrapper
# sample_covariance().

cov_f <- function(d, nrow = base::nrow(d), ncol = base::ncol(d), fill = 0,
                  side = max(nrow, 0)) {
  .Fortran(curesampler:::C_covariance, nrow = as.integer(nrow),
           ncol = as.integer(ncol), d = d,
           res = matrix(as.double(fill), side, side), NAOK = TRUE)
}

test_that("rows (1, 3) and (2, 6) give rows (2, 4) and (4, 8)", {
  d <- rbind(c(1, 3), c(2, 6))
  expect_identical(cov_f(d)$res, rbind(c(2, 4), c(4, 8)))
  expect_identical(.Fortran("covariance", nrow = 2L, ncol = 2L, d = d,
                            res = matrix(0, 2, 2), PACKAGE = "curesampler")$res,
                   rbind(c(2, 4), c(4, 8)))
})

test_that("rows are variables and the divisor is ncol - 1", {
  set.seed(7)
  d <- matrix(rnorm(300), 3, 100)
  r <- cov_f(d, fill = NA_real_)$res
  expect_identical(dim(r), c(3L, 3L))
  expect_equal(r, cov(t(d)), tolerance = 1e-13)
  expect_identical(r, design_ref_covariance(d))
  expect_identical(r, t(r))
  expect_true(all(diag(r) >= 0))
  v <- cov_f(matrix(c(1, 2, 3, 4, 10), 1))$res
  expect_identical(v, matrix(var(c(1, 2, 3, 4, 10)), 1, 1))
  # The two-pass estimator keeps a large offset from cancelling.
  x <- 1e9 + c(1, 2, 3, 4)
  expect_identical(cov_f(matrix(x, 1))$res, matrix(5 / 3, 1, 1))
})

test_that("ncol = 1 gives NaN, ncol = 0 negative zeros, nrow = 0 nothing", {
  r <- cov_f(matrix(c(1, 2), 2, 1))$res
  expect_true(all(is.nan(r)))
  z <- cov_f(double(), nrow = 2, ncol = 0, fill = NA_real_)$res
  expect_true(all(z == 0))
  expect_true(all(1 / z == -Inf))
  expect_true(design_same_bits(z, matrix(-0, 2, 2)))
  expect_true(all(1 / cov_f(double(), nrow = 3, ncol = -2)$res == -Inf))
  u <- cov_f(c(1, 2), nrow = 0, ncol = 2, fill = NA_real_, side = 2)$res
  expect_identical(u, matrix(NA_real_, 2, 2))
  u <- cov_f(c(1, 2), nrow = -1, ncol = 2, fill = 3, side = 1)$res
  expect_identical(u, matrix(3, 1, 1))
})

test_that("d and the sizes are unchanged", {
  d <- rbind(c(1, 3, 8), c(2, 6, -1))
  keep <- d
  r <- cov_f(d)
  expect_identical(r$d, keep)
  expect_identical(r[c("nrow", "ncol")], list(nrow = 2L, ncol = 3L))
  expect_identical(d, keep)
})

test_that("sample_covariance() returns the compiled result and checks d", {
  set.seed(8)
  d <- matrix(runif(40), 4, 10)
  expect_identical(sample_covariance(d), cov_f(d)$res)
  expect_identical(sample_covariance(c(1, 2, 3, 4, 10)),
                   matrix(var(c(1, 2, 3, 4, 10)), 1, 1))
  expect_identical(sample_covariance(matrix(1:6, 2)), cov_f(matrix(as.double(1:6), 2))$res)
  expect_identical(dim(sample_covariance(matrix(0, 0, 3))), c(0L, 0L))
  expect_error(sample_covariance(matrix(1, 2, 1)), "at least two observations")
  expect_error(sample_covariance(matrix(1, 2, 0)), "at least two observations")
  expect_error(sample_covariance("a"), "'d' must be a numeric matrix")
  expect_error(sample_covariance(matrix(c(1, NA, 2, 3), 2)), "NA, NaN")
  expect_error(sample_covariance(array(1, c(2, 2, 2))), "numeric matrix")
})
