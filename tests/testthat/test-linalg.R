# cholesky_ and inverse_ through .Fortran, and the R wrappers
# cholesky_factor() and matrix_inverse().

chol_f <- function(a, n = nrow(a), fill = 0, side = max(n, 0)) {
  .Fortran(curesampler:::C_cholesky, res = matrix(as.double(fill), side, side),
           n = as.integer(n), a = a, NAOK = TRUE)
}

inv_f <- function(a, n = nrow(a), fill = 0, side = max(n, 0)) {
  .Fortran(curesampler:::C_inverse, res = matrix(as.double(fill), side, side),
           n = as.integer(n), a = a, info = NA_integer_, NAOK = TRUE)
}

test_that("cholesky of the identity is the identity", {
  expect_identical(chol_f(diag(3))$res, diag(3))
})

test_that("cholesky clears the upper triangle and ignores a's upper triangle", {
  a <- rbind(c(4, 2), c(2, 3))
  r <- chol_f(a, fill = NA_real_)$res
  expect_identical(r[1, 2], 0)
  expect_identical(r[1, 1], 2)
  expect_identical(r[2, 1], 1)
  expect_identical(r[2, 2], sqrt(2))
  expect_equal(r %*% t(r), a, tolerance = 1e-15)
  a999 <- a
  a999[1, 2] <- 999
  expect_identical(chol_f(a999)$res, r)
  expect_identical(.Fortran("cholesky", res = matrix(0, 2, 2), n = 2L, a = a,
                            PACKAGE = "curesampler")$res, r)
  # A larger one, against R's own factor.
  set.seed(3)
  z <- matrix(rnorm(36), 6)
  s <- crossprod(z) + diag(6)
  l <- chol_f(s)$res
  expect_true(all(l[upper.tri(l)] == 0))
  expect_equal(l, t(chol(s)), tolerance = 1e-12)
  s[upper.tri(s)] <- -7
  expect_identical(chol_f(s)$res, l)
})

test_that("cholesky with n = 1 is the square root; n = 0 writes nothing", {
  expect_identical(chol_f(matrix(9, 1, 1))$res, matrix(3, 1, 1))
  expect_identical(chol_f(matrix(2, 1, 1))$res, matrix(sqrt(2), 1, 1))
  r <- .Fortran(curesampler:::C_cholesky, res = c(NA_real_, NA_real_),
                n = 0L, a = c(5, 5), NAOK = TRUE)
  expect_identical(r$res, c(NA_real_, NA_real_))
  r <- .Fortran(curesampler:::C_cholesky, res = double(), n = -1L, a = double())
  expect_identical(r$res, double())
})

test_that("cholesky of a matrix that is not positive definite raises nothing", {
  r <- chol_f(rbind(c(1, 2), c(2, 1)))$res
  expect_identical(r[1, 1], 1)
  expect_identical(r[1, 2], 0)
  expect_false(r[2, 2] > 0)
})

test_that("inverse of [[4, 7], [2, 6]] with info 0", {
  a <- rbind(c(4, 7), c(2, 6))
  r <- inv_f(a)
  expect_identical(r$info, 0L)
  expect_equal(r$res, rbind(c(0.6, -0.7), c(-0.2, 0.4)), tolerance = 1e-15)
  expect_equal(inv_f(diag(4) * 2)$res, diag(4) / 2)
  r2 <- .Fortran("inverse", res = matrix(0, 2, 2), n = 2L, a = a,
                 info = -1L, PACKAGE = "curesampler")
  expect_identical(r2$res, r$res)
  set.seed(5)
  m <- matrix(rnorm(25), 5)
  expect_equal(inv_f(m)$res %*% m, diag(5), tolerance = 1e-10)
})

test_that("inverse reports a singular matrix through info", {
  r <- inv_f(rbind(c(1, 2), c(2, 4)))
  expect_identical(r$info, 2L)
  expect_identical(inv_f(matrix(0, 3, 3))$info, 1L)
  expect_identical(inv_f(rbind(c(1, 0, 0), c(0, 1, 0), c(1, 1, 0)))$info, 3L)
})

test_that("inverse with n < 1 gives info -100 and writes nothing", {
  r <- .Fortran(curesampler:::C_inverse, res = c(NA_real_, NA_real_), n = 0L,
                a = c(1, 1), info = 0L, NAOK = TRUE)
  expect_identical(r$info, -100L)
  expect_identical(r$res, c(NA_real_, NA_real_))
  expect_identical(inv_f(double(), n = -4L, side = 0)$info, -100L)
})

test_that("both routines leave a unchanged", {
  a <- rbind(c(4, 2, 0.5), c(2, 3, 0.25), c(0.5, 0.25, 2))
  a[1, 3] <- 99  # the ignored upper triangle
  keep <- a
  expect_identical(chol_f(a)$a, keep)
  expect_identical(inv_f(a)$a, keep)
  expect_identical(inv_f(rbind(c(1, 2), c(2, 4)))$a, rbind(c(1, 2), c(2, 4)))
  expect_identical(a, keep)
})

test_that("cholesky_factor() returns the factor and refuses bad matrices", {
  a <- rbind(c(4, 2), c(2, 3))
  expect_identical(cholesky_factor(a), chol_f(a)$res)
  expect_identical(cholesky_factor(matrix(4L, 1, 1)), matrix(2, 1, 1))
  expect_identical(dim(cholesky_factor(matrix(0, 0, 0))), c(0L, 0L))
  expect_error(cholesky_factor(rbind(c(1, 2), c(2, 1))),
               "not positive definite: its leading minor of order 2")
  expect_error(cholesky_factor(rbind(c(-1, 0), c(0, 1))),
               "leading minor of order 1")
  expect_error(cholesky_factor(matrix(0, 2, 2)), "not positive definite")
  expect_error(cholesky_factor(matrix(1, 2, 3)), "square matrix, not 2 x 3")
  expect_error(cholesky_factor(c(1, 2, 3, 4)), "'a' must be a numeric matrix")
  expect_error(cholesky_factor(matrix("1", 1, 1)), "numeric matrix")
  expect_error(cholesky_factor(matrix(c(1, NA, 0, 1), 2)), "NA, NaN or infinite")
  expect_error(cholesky_factor(matrix(c(1, 0, 0, Inf), 2)), "infinite")
})

test_that("matrix_inverse() returns the inverse and reports singularity", {
  a <- rbind(c(4, 7), c(2, 6))
  expect_identical(matrix_inverse(a), inv_f(a)$res)
  expect_identical(dim(matrix_inverse(matrix(0, 0, 0))), c(0L, 0L))
  s <- rbind(c(1, 2), c(2, 4))
  expect_error(matrix_inverse(s), "exactly singular.*info = 2")
  expect_warning(r <- matrix_inverse(s, singular = "warning"),
                 "exactly singular.*not an inverse")
  expect_identical(attr(r, "info"), 2L)
  expect_error(matrix_inverse(a, singular = "ignore"), "should be one of")
  expect_error(matrix_inverse(matrix(1, 3, 2)), "square matrix, not 3 x 2")
  expect_error(matrix_inverse(list(1)), "numeric matrix")
  expect_error(matrix_inverse(matrix(NaN, 1, 1)), "NA, NaN or infinite")
})

test_that("the adaptive driver's own Cholesky factor has reference LAPACK's bits", {
  # Below order 64 reference LAPACK factors by dpotrf2's recursion, which
  # the package's loops follow; with another LAPACK (OpenBLAS) the two may
  # differ in the last bits, and the package's stays as it is.
  own <- function(a) .Call(curesampler:::C_proposal_cholesky_call, a)
  reference <- grepl("/lapack/liblapack|libRlapack", La_library())
  set.seed(3)
  for (n in c(1, 2, 3, 7, 16, 33, 63)) {
    z <- matrix(rnorm(n * (n + 3)), n)
    s <- tcrossprod(z) + diag(0.1, n)
    a <- s
    a[upper.tri(a)] <- 999  # the upper triangle is not read
    l <- own(a)
    expect_equal(tcrossprod(l), s, tolerance = 1e-12)
    expect_true(all(l[upper.tri(l)] == 0))
    if (reference) expect_identical(l, chol_f(a)$res)
  }
  expect_null(own(diag(c(1, -1))))
  expect_null(own(matrix(NaN, 1, 1)))
  expect_identical(own(matrix(0, 0, 0)), matrix(0, 0, 0))
})
