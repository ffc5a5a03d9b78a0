# The random-variate bridge and the vector routines through
# .Fortran and .Call, checked against R's own generator and functions.

F <- function(.name, ...) .Fortran(.name, ..., PACKAGE = "curesampler")
rs <- function() invisible(.Fortran(curesampler:::C_rndstart))
re <- function() invisible(.Fortran(curesampler:::C_rndend))

test_that("normcdf: 0.5 at the mean, about 0.975 at 1.96", {
  r <- .Fortran(curesampler:::C_normcdf, res = 0, x = 3, mu = 3, sigma = 2)
  expect_equal(r$res, 0.5, tolerance = 1e-15)
  r <- .Fortran(curesampler:::C_normcdf, res = 0, x = 1.96, mu = 0, sigma = 1)
  expect_equal(r$res, 0.975, tolerance = 1e-4)
  expect_identical(r$res, exp(pnorm(1.96, 0, 1, log.p = TRUE)))
  expect_identical(r[c("x", "mu", "sigma")], list(x = 1.96, mu = 0, sigma = 1))
  expect_identical(F("normcdf", res = 0, x = -1, mu = 0, sigma = 1)$res,
                   exp(pnorm(-1, log.p = TRUE)))
})

test_that("gammacdf with the tail and log flags", {
  g <- function(lower, give_log, x = 1, a = 1, b = 1) {
    .Fortran(curesampler:::C_gammacdf, x = x, a = a, b = b,
             lowertail = as.integer(lower), givelog = as.integer(give_log),
             dx = NA_real_, NAOK = TRUE)$dx
  }
  expect_equal(g(1, 0), 1 - exp(-1), tolerance = 1e-15)
  expect_equal(g(0, 0), exp(-1), tolerance = 1e-15)
  expect_equal(g(0, 1), -1, tolerance = 1e-15)
  expect_equal(g(1, 1), log(1 - exp(-1)), tolerance = 1e-15)
  # Any non-zero flag means yes.
  expect_identical(g(7, 0), g(1, 0))
  # Shape and scale, as R's pgamma takes them.
  expect_identical(g(1, 0, x = 3, a = 2, b = 4), pgamma(3, 2, scale = 4))
})

test_that("gammaquant and gammadens", {
  q <- .Fortran(curesampler:::C_gammaquant, x = 0.5, a = 1, b = 2,
                lowertail = 1L, givelog = 0L, dx = 0)
  expect_equal(q$dx, 2 * log(2), tolerance = 1e-14)
  expect_identical(q$dx, qgamma(0.5, 1, scale = 2))
  q <- F("gammaquant", x = log(0.25), a = 3, b = 0.5, lowertail = 0L,
         givelog = 1L, dx = 0)
  expect_identical(q$dx, qgamma(log(0.25), 3, scale = 0.5, lower.tail = FALSE,
                                log.p = TRUE))
  d <- .Fortran(curesampler:::C_gammadens, x = 0, a = 1, b = 1, givelog = 0L,
                dx = 0)
  expect_identical(d$dx, 1)
  d <- F("gammadens", x = 2.5, a = 3, b = 2, givelog = 1L, dx = 0)
  expect_identical(d$dx, dgamma(2.5, 3, scale = 2, log = TRUE))
})

test_that("single draws inside rndstart/rndend follow set.seed", {
  set.seed(1)
  rs()
  g <- .Fortran(curesampler:::C_gammarnd, px = 0, a = 2, b = 4)$px
  re()
  set.seed(1)
  expect_identical(g, rgamma(1, 2, scale = 4))

  set.seed(2)
  rs()
  p <- .Fortran(curesampler:::C_poisrnd, res = 0, lambda = 3.5)$res
  b <- .Fortran(curesampler:::C_betarnd, px = 0, pa = 2, pb = 5)$px
  g2 <- .Fortran(curesampler:::C_gammarnd, px = 0, a = 0.5, b = 1)$px
  re()
  after <- runif(1)
  set.seed(2)
  expect_identical(p, as.double(rpois(1, 3.5)))
  expect_identical(b, rbeta(1, 2, 5))
  expect_identical(g2, rgamma(1, 0.5, scale = 1))
  expect_identical(after, runif(1))
})

test_that("normrnd through .Call, bracketed, equals rnorm(1)", {
  set.seed(3)
  rs()
  v <- .Call(curesampler:::C_normrnd_call)
  w <- .Call(curesampler:::C_normrnd_call)
  re()
  set.seed(3)
  expect_identical(c(v, w), rnorm(2))
})

test_that("the vector rnorm follows set.seed and leaves the state advanced", {
  set.seed(5)
  x <- .Fortran(curesampler:::C_rnorm, n = 10L, x = double(10))$x
  u <- runif(1)
  set.seed(5)
  expect_identical(x, rnorm(10))
  expect_identical(u, runif(1))
  set.seed(5)
  expect_identical(F("rnorm", n = 10L, x = double(10))$x, x)
  # Two runs of rnorm(5) after the same seed.
  set.seed(9)
  a <- .Fortran(curesampler:::C_rnorm, n = 5L, x = double(5))$x
  set.seed(9)
  expect_identical(.Fortran(curesampler:::C_rnorm, n = 5L, x = double(5))$x, a)
  # The state is picked up afresh on each call.
  set.seed(6)
  y1 <- .Fortran(curesampler:::C_rnorm, n = 3L, x = double(3))$x
  r <- runif(2)
  y2 <- .Fortran(curesampler:::C_rnorm, n = 3L, x = double(3))$x
  set.seed(6)
  expect_identical(y1, rnorm(3))
  expect_identical(r, runif(2))
  expect_identical(y2, rnorm(3))
})

test_that("the vector rgamma takes shape and rate and follows set.seed", {
  set.seed(10)
  g <- .Fortran(curesampler:::C_rgamma, n = 20L, ans = double(20), a = 2,
                b = 4)
  set.seed(10)
  expect_identical(g$ans, rgamma(20, shape = 2, rate = 4))
  expect_identical(g[c("n", "a", "b")], list(n = 20L, a = 2, b = 4))
  set.seed(10)
  one <- F("rgamma", n = 1L, ans = 0, a = 2, b = 4)$ans
  set.seed(10)
  expect_identical(one, rgamma(1, 2, rate = 4))
  # Mean 0.5 and variance 0.125 with a = 2, b = 4 (rate); mean 8 for
  # gammarnd with the same numbers (scale).
  set.seed(11)
  n <- 20000
  big <- .Fortran(curesampler:::C_rgamma, n = as.integer(n), ans = double(n),
                  a = 2, b = 4)$ans
  expect_lt(abs(mean(big) - 0.5), 4 * sqrt(0.125 / n))
  expect_lt(abs(var(big) - 0.125), 0.01)
  rs()
  s <- vapply(1:5000, function(i)
    .Fortran(curesampler:::C_gammarnd, px = 0, a = 2, b = 4)$px, 0)
  re()
  expect_lt(abs(mean(s) - 8), 4 * sqrt(32 / 5000))
})

test_that("n = 0 writes nothing but still loads and saves R's state", {
  set.seed(12)
  x <- .Fortran(curesampler:::C_rnorm, n = 0L, x = c(7, 7))$x
  expect_identical(x, c(7, 7))
  g <- .Fortran(curesampler:::C_rgamma, n = 0L, ans = c(7, 7), a = 1, b = 1)$ans
  expect_identical(g, c(7, 7))
  expect_identical(.Fortran(curesampler:::C_rnorm, n = -2L, x = 7)$x, 7)
  # Nothing drawn: the stream continues where the seed left it.
  u <- runif(1)
  set.seed(12)
  expect_identical(u, runif(1))
  # With no saved state, the bracket's fetch creates one and its store
  # writes it back: .Random.seed exists afterwards.
  old <- if (exists(".Random.seed", globalenv())) get(".Random.seed", globalenv())
  on.exit(if (!is.null(old)) assign(".Random.seed", old, globalenv()))
  for (call in list(quote(.Fortran(curesampler:::C_rnorm, n = 0L, x = double())),
                    quote(.Fortran(curesampler:::C_rgamma, n = 0L,
                                   ans = double(), a = 1, b = 1)))) {
    rm(".Random.seed", envir = globalenv())
    eval(call)
    expect_true(exists(".Random.seed", envir = globalenv(), inherits = FALSE))
  }
})
