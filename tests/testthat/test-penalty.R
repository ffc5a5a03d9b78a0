# penmat_ and coefbin_ through .Fortran, and the R wrappers
# penalty_matrix() and binomial_row().

pm <- function(nknots, degree, order, fill = 0, side = max(nknots + degree, 0)) {
  .Fortran(curesampler:::C_penmat, nknots = as.integer(nknots),
           degree = as.integer(degree), order = as.integer(order),
           res = matrix(as.double(fill), side, side), NAOK = TRUE)
}

cb <- function(order, fill = 0, len = max(order + 1, 0)) {
  .Fortran(curesampler:::C_coefbin, order = as.integer(order),
           res = rep(as.double(fill), len), NAOK = TRUE)
}

test_that("coefbin gives the rows of Pascal's triangle", {
  expect_identical(cb(1)$res, c(1, 1))
  expect_identical(cb(2)$res, c(1, 2, 1))
  expect_identical(cb(4)$res, c(1, 4, 6, 4, 1))
  # Exact below 2^53, up to order 56 (R's choose() is not exact that far).
  pascal <- 1
  for (r in 1:56) {
    pascal <- c(pascal, 0) + c(0, pascal)
    if (r %in% c(3, 10, 30, 56)) expect_identical(cb(r)$res, pascal)
  }
  expect_identical(cb(10)$res, choose(10, 0:10))
  expect_identical(.Fortran("coefbin", order = 3L, res = double(4),
                            PACKAGE = "curesampler")$res, c(1, 3, 3, 1))
  expect_identical(cb(0, fill = NA_real_, len = 2)$res, c(NA_real_, NA_real_))
  expect_identical(cb(-1, fill = 5, len = 2)$res, c(5, 5))
})

test_that("penmat's examples of orders 1, 2 and 3", {
  p1 <- rbind(c(1, -1, 0, 0), c(-1, 2, -1, 0), c(0, -1, 2, -1), c(0, 0, -1, 1))
  expect_identical(pm(1, 3, 1)$res, p1)
  p2 <- rbind(c(1, -2, 1, 0, 0), c(-2, 5, -4, 1, 0), c(1, -4, 6, -4, 1),
              c(0, 1, -4, 5, -2), c(0, 0, 1, -2, 1))
  expect_identical(pm(2, 3, 2)$res, p2)
  p3 <- rbind(c(1, -3, 3, -1, 0, 0), c(-3, 10, -12, 6, -1, 0),
              c(3, -12, 19, -15, 6, -1), c(-1, 6, -15, 19, -12, 3),
              c(0, -1, 6, -12, 10, -3), c(0, 0, -1, 3, -3, 1))
  expect_identical(pm(3, 3, 3)$res, p3)
  expect_identical(.Fortran("penmat", nknots = 2L, degree = 3L, order = 2L,
                            res = matrix(0, 5, 5), PACKAGE = "curesampler")$res,
                   p2)
})

test_that("only nknots + degree matters", {
  expect_identical(pm(2, 3, 2)$res, pm(4, 1, 2)$res)
  expect_identical(pm(0, 7, 3)$res, pm(5, 2, 3)$res)
})

test_that("penmat is D'D: symmetric, banded, rows summing to 0, rank n - order", {
  for (n in c(5L, 9L, 13L)) for (ord in 1:4) {
    d <- diff(diag(n), differences = ord)  # the forward differences
    p <- pm(n - 3L, 3L, ord)$res
    expect_identical(p, crossprod(d))
    expect_true(isSymmetric(p))
    expect_true(all(p[abs(row(p) - col(p)) > ord] == 0))
    expect_identical(rowSums(p), rep(0, n))
    expect_equal(qr(p)$rank, n - ord)
  }
})

test_that("order >= n gives the zero matrix", {
  expect_identical(pm(1, 3, 4)$res, matrix(0, 4, 4))
  expect_identical(pm(1, 3, 9, fill = NA_real_)$res, matrix(0, 4, 4))
  expect_identical(pm(1, 0, 1, fill = NA_real_)$res, matrix(0, 1, 1))
})

test_that("bad sizes write nothing and the inputs are unchanged", {
  r <- pm(2, 3, 2)
  expect_identical(r[c("nknots", "degree", "order")],
                   list(nknots = 2L, degree = 3L, order = 2L))
  untouched <- function(r) all(is.na(r$res) & !is.nan(r$res))
  expect_true(untouched(pm(2, 3, 0, fill = NA_real_)))   # order < 1
  expect_true(untouched(pm(2, 3, -1, fill = NA_real_)))
  # n <= 0 with room for a 2 x 2 result anyway.
  expect_true(untouched(pm(-3, 3, 1, fill = NA_real_, side = 2)))
  expect_true(untouched(pm(-5, 3, 1, fill = NA_real_, side = 2)))
  expect_identical(cb(2)$order, 2L)
})

test_that("penmat writes nothing for a side whose square an int cannot index", {
  # Run in a child process: a routine that wrote 46341^2 doubles into one
  # would take the test run down with it.
  code <- sprintf(paste0(
    ".libPaths(%s); library(curesampler); ",
    "one <- function(nk, dg) .Fortran(curesampler:::C_penmat, nknots = nk, ",
    "degree = dg, order = 2L, res = NA_real_, NAOK = TRUE)$res; ",
    "cat(identical(c(one(46341L, 0L), one(46338L, 3L), ",
    "one(.Machine$integer.max, 5L)), rep(NA_real_, 3)))"),
    paste(deparse(.libPaths()), collapse = ""))
  out <- suppressWarnings(system2(file.path(R.home("bin"), "Rscript"),
                                  c("-e", shQuote(code)), stdout = TRUE,
                                  stderr = TRUE))
  expect_identical(out[length(out)], "TRUE")
})

test_that("penalty_matrix() and binomial_row() return the compiled results", {
  expect_identical(penalty_matrix(2), pm(2, 3, 2)$res)
  expect_identical(penalty_matrix(3, order = 3), pm(3, 3, 3)$res)
  expect_identical(penalty_matrix(4, degree = 1, order = 2), pm(2, 3, 2)$res)
  expect_identical(penalty_matrix(1, 3, 1), pm(1, 3, 1)$res)
  expect_identical(penalty_matrix(0, 3, 5), matrix(0, 3, 3))
  expect_identical(binomial_row(4), c(1, 4, 6, 4, 1))
  expect_identical(binomial_row(1L), c(1, 1))
})

test_that("penalty_matrix() and binomial_row() check their arguments", {
  expect_error(penalty_matrix(-1), "'nknots' must be a single whole number of at least 0")
  expect_error(penalty_matrix(2.5), "'nknots' must be a single whole")
  expect_error(penalty_matrix("2"), "'nknots' must be a single whole")
  expect_error(penalty_matrix(2, degree = -1), "'degree' must be a single whole number of at least 0")
  expect_error(penalty_matrix(2, order = 0), "'order' must be a single whole number from 1")
  expect_error(penalty_matrix(2, order = NA), "'order' must be a single whole")
  expect_error(penalty_matrix(0, 0), "must be at\\s+least 1")
  expect_error(penalty_matrix(1e5), "too large")
  expect_error(binomial_row(0), "'order' must be a single whole number from 1")
  expect_error(binomial_row(c(1, 2)), "'order' must be a single whole")
  expect_error(binomial_row(Inf), "'order' must be a single whole")
})
