# cubicbsplines_ and seq_ through .Fortran, and the R wrappers
# bspline_basis() and grid_seq().

cbs <- function(x, xl, xr, ndx, fill = 0) {
  nx <- length(x)
  ncol <- max(as.integer(ndx) + 3L, 0L)
  .Fortran(curesampler:::C_cubicbsplines, x = as.double(x), nx = nx,
           xl = as.double(xl), xr = as.double(xr), ndx = as.integer(ndx),
           b = matrix(as.double(fill), nx, ncol), NAOK = TRUE)
}

grid <- function(xl, xr, n, fill = 0, len = max(n, 0)) {
  .Fortran(curesampler:::C_seq, xl = as.double(xl), xr = as.double(xr),
           n = as.integer(n), res = rep(as.double(fill), len), NAOK = TRUE)
}

test_that("the routines are found by name as well as through registration", {
  r <- .Fortran("seq", xl = 0, xr = 1, n = 3L, res = double(3),
                PACKAGE = "curesampler")
  expect_identical(r$res, c(0, 0.5, 1))
  b <- .Fortran("cubicbsplines", x = 0, nx = 1L, xl = 0, xr = 1, ndx = 1L,
                b = double(4), PACKAGE = "curesampler")$b
  expect_identical(b, c(1, 4, 1, 0) / 6)
})

test_that("seq(0, 1, 11) is the running sum of 0.1, bit for bit", {
  r <- grid(0, 1, 11)$res
  expect_identical(r[1], 0)
  # res(4): one unit in the last place above the double nearest 0.3.
  expect_identical(r[4], 0.3 + 2^-54)
  expect_false(r[4] == 0.3)
  # res(9), res(10): one unit below the doubles nearest 0.8 and 0.9.
  expect_identical(r[9], 0.8 - 2^-53)
  expect_identical(r[10], 0.9 - 2^-53)
  # res(11): the largest double below 1, not 1.
  expect_identical(r[11], 1 - 2^-53)
  acc <- numeric(11)
  for (k in 2:11) acc[k] <- acc[k - 1] + 0.1
  expect_identical(r, acc)
})

test_that("seq with n = 1 writes xl and nothing else; n < 1 writes nothing", {
  r <- grid(2.5, 7, 1, fill = 9, len = 3)
  expect_identical(r$res, c(2.5, 9, 9))
  expect_identical(grid(0, 1, 0, fill = 9, len = 2)$res, c(9, 9))
  expect_identical(grid(0, 1, -3, fill = 9, len = 2)$res, c(9, 9))
  # A grid that steps downwards.
  expect_identical(grid(1, 0, 3)$res, c(1, 0.5, 0))
})

test_that("ndx = 1 over [0, 1]: rows at the ends are exact", {
  b <- cbs(c(0, 1), 0, 1, 1)$b
  expect_identical(b[1, ], c(1, 4, 1, 0) / 6)
  expect_identical(b[2, ], c(0, 1, 4, 1) / 6)
})

test_that("the knots are accumulated: the ndx = 10 basis matches them bit for bit", {
  k <- design_ref_knots(0, 1, 10)
  expect_identical(k[4], -2^-55)
  expect_identical(k[14], 1 - 2^-53)
  b <- cbs(0, 0, 1, 10)$b
  expect_equal(ncol(b), 13L)
  expect_equal(b[1, ], c(1, 4, 1, rep(0, 10)) / 6, tolerance = 1e-12)
  expect_identical(b, design_ref_bsplines(0, 0, 1, 10))
  # The first three entries are not the exact 1/6, 4/6, 1/6: the point lies
  # 2^-55 beyond knots(4), against which it is classified.
  expect_false(identical(b[1, 1:3], c(1, 4, 1) / 6))
  x <- c(-0.35, -0.3, 0.05, 0.1, 0.3, 0.5, 0.77, 0.9, 0.999, 1, 1.05, 1.2,
         1.3, 2)
  expect_identical(cbs(x, 0, 1, 10)$b, design_ref_bsplines(x, 0, 1, 10))
  set.seed(11)
  y <- runif(50, -0.5, 1.5)
  expect_identical(cbs(y, -0.2, 3.1, 7)$b, design_ref_bsplines(y, -0.2, 3.1, 7))
})

test_that("residues below the single-precision 1e-10 become +0, larger ones stay", {
  tiny <- 1.000000013351432e-10
  # ndx = 10: every spline whose support lies below 0.999 (columns 1 to 9) is
  # cleared.
  b10 <- cbs(0.999, 0, 1, 10)$b
  raw10 <- design_ref_bsplines(0.999, 0, 1, 10, threshold = FALSE)
  expect_true(all(b10[1, 1:9] == 0))
  expect_true(all(1 / b10[1, 1:9] == Inf))  # positive zeros
  expect_true(any(raw10[1, 1:9] != 0))      # there were residues to clear
  expect_equal(sum(b10), 1, tolerance = 1e-12)
  # ndx = 100: residues of either sign between 1e-10 and 2e-10 survive in
  # several columns whose spline lies wholly below the point.
  b100 <- cbs(0.999, 0, 1, 100)$b
  below <- b100[1, 1:99]
  kept <- below[below != 0]
  expect_gte(length(kept), 3L)
  expect_true(any(kept > 0) && any(kept < 0))
  expect_true(all(abs(kept) >= tiny & abs(kept) < 2e-10))
  raw100 <- design_ref_bsplines(0.999, 0, 1, 100, threshold = FALSE)
  cleared <- raw100[1, 1:99] != 0 & below == 0
  expect_true(any(cleared))
  expect_true(all(abs(raw100[1, 1:99][cleared]) < tiny))
  expect_true(all(1 / below[below == 0] == Inf))
  expect_identical(b100, design_ref_bsplines(0.999, 0, 1, 100))
  # A genuine but tiny value just inside a support is cleared too: at
  # x = 1e-4 spline 4 over [0, 1] with ndx = 1 is (1e-4)^3 / 6.
  b <- cbs(c(1e-4, 1e-3), 0, 1, 1)$b
  expect_identical(b[1, 4], 0)
  expect_equal(b[2, 4], 1e-9 / 6, tolerance = 1e-9)
})

test_that("the cubic terms stop at the first knot the point is not beyond", {
  # A point exactly on a knot gets nothing from it or any later knot: with
  # dx = 1 every knot and term is exact, and spline 4 at x = 0 is exactly 0.
  b <- cbs(c(0, 1, 2), 0, 2, 2)$b
  expect_identical(b[1, ], c(1, 4, 1, 0, 0) / 6)
  expect_identical(b[2, ], c(0, 1, 4, 1, 0) / 6)
  expect_identical(b[3, ], c(0, 0, 1, 4, 1) / 6)
  # A point at or below knots(1) gives a row of zeros, positive zeros.
  z <- cbs(c(-3, -10), 0, 1, 1)$b
  expect_true(design_same_bits(z, matrix(0, 2, 4)))
  # A point that is not a number fails every test: a row of zeros.
  n <- cbs(c(NaN, NA, 0.5), 0, 1, 4)$b
  expect_true(design_same_bits(n[1:2, ], matrix(0, 2, 7)))
  expect_equal(sum(n[3, ]), 1, tolerance = 1e-14)
})

test_that("rows sum to 1 inside [xl, xr], with at most four non-zero splines", {
  x <- seq(-1.5, 2.5, length.out = 201)
  for (ndx in c(1L, 3L, 10L, 25L)) {
    b <- cbs(x, -1.5, 2.5, ndx)$b
    expect_equal(rowSums(b), rep(1, length(x)), tolerance = 1e-12)
    expect_true(all(b >= 0))
    expect_true(all(rowSums(b > 1e-9) <= 4))
  }
})

test_that("a point above xr still gets the splines that reach it", {
  b <- cbs(c(1.2, 1.5), 0, 1, 10)$b
  expect_equal(b[1, 13], 1 / 6, tolerance = 1e-12)
  expect_true(all(b[1, 1:12] == 0))
  # Beyond knots(nknots) only residues remain, cleared here.
  expect_true(all(b[2, ] == 0))
})

test_that("x and the scalars are unchanged; nx = 0 and bad sizes write nothing", {
  x <- c(0.1, 0.7, 0.3)
  r <- cbs(x, 0, 1, 5)
  expect_identical(r$x, x)
  expect_identical(r[c("nx", "xl", "xr", "ndx")],
                   list(nx = 3L, xl = 0, xr = 1, ndx = 5L))
  g <- grid(0, 1, 4)
  expect_identical(g[c("xl", "xr", "n")], list(xl = 0, xr = 1, n = 4L))
  nothing <- function(r) all(is.na(r$b) & !is.nan(r$b))
  expect_identical(cbs(double(), 0, 1, 4, fill = 7)$b, matrix(7, 0, 7))
  expect_true(nothing(cbs(x, 0, 1, 0, fill = NA)))      # ndx < 1
  expect_true(nothing(cbs(x, 0, 1, -2, fill = NA)))
  # ndx < 1 with room for four columns anyway: still untouched.
  r <- .Fortran(curesampler:::C_cubicbsplines, x = x, nx = 3L, xl = 0,
                xr = 1, ndx = 0L, b = matrix(NA_real_, 3, 4), NAOK = TRUE)
  expect_true(nothing(r))
  expect_true(nothing(cbs(x, 1, 1, 3, fill = NA)))      # xr == xl
  expect_true(nothing(cbs(x, 1, 0, 3, fill = NA)))      # xr < xl
  expect_true(nothing(cbs(x, NaN, 1, 3, fill = NA)))
})

test_that("bspline_basis() returns the compiled basis and checks its arguments", {
  x <- c(0, 0.25, 0.5, 1)
  b <- bspline_basis(x, 0, 1, 4)
  expect_true(is.matrix(b))
  expect_identical(dim(b), c(4L, 7L))
  expect_identical(b, cbs(x, 0, 1, 4)$b)
  expect_identical(bspline_basis(c(NA, 0.5), 0, 1, 2)[1, ], rep(0, 5))
  expect_identical(dim(bspline_basis(double(), 0, 1, 4)), c(0L, 7L))
  expect_error(bspline_basis("a", 0, 1, 4), "'x' must be a numeric vector")
  expect_error(bspline_basis(matrix(1, 2, 2), 0, 1, 4), "'x' must be")
  expect_error(bspline_basis(c(0, Inf), 0, 1, 4), "infinite")
  expect_error(bspline_basis(x, 1, 0, 4), "'xr' must be greater than 'xl'")
  expect_error(bspline_basis(x, 1, 1, 4), "'xr' must be greater than 'xl'")
  expect_error(bspline_basis(x, NA, 1, 4), "'xl' must be a single finite")
  expect_error(bspline_basis(x, 0, c(1, 2), 4), "'xr' must be a single finite")
  expect_error(bspline_basis(x, -1e308, 1e308, 4), "overflows")
  expect_error(bspline_basis(x, 0, 1, 0), "'ndx' must be a single whole number from 1")
  expect_error(bspline_basis(x, 0, 1, 2.5), "'ndx' must be a single whole")
  expect_error(bspline_basis(x, 0, 1, NA), "'ndx' must be a single whole")
  expect_error(bspline_basis(1:3, 0, 1, 1e9), "more than the compiled")
})

test_that("grid_seq() returns the accumulated grid and checks its arguments", {
  expect_identical(grid_seq(0, 1, 11), grid(0, 1, 11)$res)
  expect_identical(grid_seq(3, 5, 1), 3)
  expect_identical(grid_seq(1L, 0L, 3L), c(1, 0.5, 0))
  expect_error(grid_seq(0, 1, 0), "'n' must be a single whole number of at least 1")
  expect_error(grid_seq(0, 1, 1.5), "'n' must be a single whole")
  expect_error(grid_seq(Inf, 1, 2), "'xl' must be a single finite")
  expect_error(grid_seq(0, "1", 2), "'xr' must be a single finite")
  expect_error(grid_seq(-1e308, 1e308, 3), "overflows")
})
