# mhstep_ and unifseed_ through .Fortran. The library's own
# uniform stream is restarted with unifseed_ where a test needs it to be
# reproducible.

mh <- function(lcur, lprop, pcur = 1, pprop = 2, m = 1L, burnin = 0L,
               sigma0 = 1, sigmacur = 1, targetrate = 0.25,
               np = length(pcur)) {
  .Fortran(curesampler:::C_mhstep, np = as.integer(np), pcur = as.double(pcur),
           lcur = as.double(lcur), pprop = as.double(pprop),
           lprop = as.double(lprop), m = as.integer(m),
           burnin = as.integer(burnin), sigma0 = as.double(sigma0),
           sigmacur = as.double(sigmacur), targetrate = as.double(targetrate),
           accept = -1L, NAOK = TRUE)
}

useed <- function(seed) invisible(.Fortran(curesampler:::C_unifseed, as.integer(seed)))

test_that("alpha = 1 and alpha = 0 move the scale to 1.1875 and 0.9375", {
  useed(1)
  up <- mh(lcur = -3, lprop = -3, m = 16L, burnin = 100L)
  expect_identical(up$accept, 1L)
  expect_identical(up$sigmacur, 1.1875)
  down <- mh(lcur = -3, lprop = -14, m = 16L, burnin = 100L)
  expect_identical(down$accept, 0L)
  expect_identical(down$sigmacur, 0.9375)
  # lprop - lcur = 0.5 is clipped to alpha = 1, not exp(0.5).
  half <- mh(lcur = 0, lprop = 0.5, m = 16L, burnin = 100L)
  expect_identical(half$accept, 1L)
  expect_identical(half$sigmacur, 1.1875)
  # lprop - lcur = -10 exactly: alpha = exp(-10).
  ten <- mh(lcur = 0, lprop = -10, m = 16L, burnin = 100L)
  expect_identical(ten$sigmacur, 1 + (1 * (exp(-10) - 0.25)) / sqrt(16))
  # The step is (sigma0 * (alpha - targetrate)) / sqrt(m), added last; here
  # sqrt(m) is not a whole number.
  mid <- mh(lcur = 0, lprop = log(0.5), m = 7L, burnin = 100L, sigma0 = 0.3,
            sigmacur = 0.7, targetrate = 0.44)
  expect_identical(mid$sigmacur,
                   0.7 + (0.3 * (exp(log(0.5)) - 0.44)) / sqrt(7))
})

test_that("a negative step gives 0.9 x sigmacur, an exact zero step 0", {
  neg <- mh(lcur = 0, lprop = -20, m = 9L, burnin = 100L, sigma0 = 2,
            sigmacur = 0.1, targetrate = 0.5)
  expect_identical(neg$sigmacur, 0.9 * 0.1)
  zero <- mh(lcur = 0, lprop = -20, m = 16L, burnin = 100L, sigma0 = 1,
             sigmacur = 0.125, targetrate = 0.5)
  expect_identical(zero$sigmacur, 0)
  expect_identical(1 / zero$sigmacur, Inf)
})

test_that("the scale adapts only for m = 6 .. burnin - 1", {
  expect_identical(mh(0, 0, m = 5L, burnin = 100L)$sigmacur, 1)
  expect_identical(mh(0, 0, m = 6L, burnin = 7L)$sigmacur,
                   1 + 0.75 / sqrt(6))
  expect_identical(mh(0, 0, m = 7L, burnin = 7L)$sigmacur, 1)
  expect_identical(mh(0, 0, m = 8L, burnin = 7L)$sigmacur, 1)
  expect_identical(mh(0, 0, m = 1L, burnin = 100L)$sigmacur, 1)
  expect_identical(mh(0, -20, m = 99L, burnin = 100L)$sigmacur,
                   1 - 0.25 / sqrt(99))
})

test_that("a NaN log ratio rejects and keeps the scale", {
  for (l in list(c(NaN, 0), c(0, NaN), c(-Inf, -Inf), c(NA, 0))) {
    r <- mh(lcur = l[1], lprop = l[2], pcur = c(1.5, -2), pprop = c(9, 9),
            m = 16L, burnin = 100L, sigmacur = 0.7)
    expect_identical(r$accept, 0L)
    expect_identical(r$sigmacur, 0.7)
    expect_identical(r$pcur, c(1.5, -2))
    expect_true(design_same_bits(r$lcur, as.double(l[1])))
  }
  # A negative scale on entry with a NaN ratio: the NaN step is dropped, and
  # the negative scale still becomes 0.9 times itself.
  r <- mh(lcur = NaN, lprop = 0, m = 16L, burnin = 100L, sigmacur = -1)
  expect_identical(r$sigmacur, 0.9 * -1)
})

test_that("infinite log-posteriors: -Inf current accepts, -Inf proposal rejects", {
  # lcur = -Inf, lprop finite: always accepted.
  acc <- vapply(1:200, function(i) mh(lcur = -Inf, lprop = -5)$accept, 1L)
  expect_true(all(acc == 1L))
  # lprop = -Inf: rejected (unless the uniform is exactly 0).
  acc <- vapply(1:200, function(i) mh(lcur = 0, lprop = -Inf)$accept, 1L)
  expect_true(all(acc == 0L))
})

test_that("accepted proposals copy pprop and lprop; rejected ones change nothing", {
  pcur <- c(-0, 1 / 3, -1e-300, 5)
  pprop <- c(0.1, 0.2, 0.3, 0.4)
  r <- mh(lcur = -2, lprop = -1.5, pcur = pcur, pprop = pprop)
  expect_identical(r$accept, 1L)
  expect_identical(r$pcur, pprop)
  expect_identical(r$lcur, -1.5)
  expect_identical(r$pprop, pprop)
  expect_identical(r$lprop, -1.5)
  # -10.5 is below the cut-off: alpha = 0, practically always rejected, and
  # the current values stay bit for bit, the negative zero included.
  lcur <- -1 / 3
  kept <- vapply(1:1000, function(i) {
    r <- mh(lcur = lcur, lprop = lcur - 10.5, pcur = pcur, pprop = pprop,
            m = 3L, burnin = 10L, sigmacur = 0.5)
    identical(r$accept, 0L) && design_same_bits(r$pcur, pcur) &&
      design_same_bits(r$lcur, lcur) && identical(r$sigmacur, 0.5)
  }, TRUE)
  expect_true(all(kept))
  # The same inside the adaptation window, where alpha = 0 moves the scale.
  r <- mh(lcur = lcur, lprop = lcur - 10.5, pcur = pcur, pprop = pprop,
          m = 16L, burnin = 100L)
  expect_true(design_same_bits(r$pcur, pcur))
  expect_true(design_same_bits(r$lcur, lcur))
  expect_identical(r$sigmacur, 0.9375)
})

test_that("np = 0 on acceptance still sets lcur and accept", {
  r <- mh(lcur = -4, lprop = -1, pcur = double(), pprop = double(), np = 0L)
  expect_identical(r$accept, 1L)
  expect_identical(r$lcur, -1)
  expect_identical(r$pcur, double())
  # np < 0 copies nothing either.
  r <- mh(lcur = -4, lprop = -1, pcur = 7, pprop = 8, np = -1L)
  expect_identical(r$accept, 1L)
  expect_identical(r$pcur, 7)
})

test_that("mhstep is found by name", {
  r <- .Fortran("mhstep", np = 1L, pcur = 0, lcur = -1, pprop = 1, lprop = 0,
                m = 1L, burnin = 0L, sigma0 = 1, sigmacur = 1,
                targetrate = 0.25, accept = -1L, PACKAGE = "curesampler")
  expect_identical(r$accept, 1L)
  expect_identical(r$pcur, 1)
})

pattern <- function(n, lalpha) {
  vapply(seq_len(n), function(i) mh(lcur = 0, lprop = lalpha)$accept, 1L)
}

test_that("unifseed restarts the stream; R's seed does not touch it", {
  useed(2024)
  set.seed(1)
  a <- pattern(500, log(0.5))
  useed(2024)
  set.seed(99)
  runif(3)
  b <- pattern(500, log(0.5))
  expect_identical(a, b)
  expect_true(any(a == 1L) && any(a == 0L))
  useed(2025)
  expect_false(identical(pattern(500, log(0.5)), a))
  # Without a restart the stream goes on: the next 500 differ.
  useed(2024)
  invisible(pattern(500, log(0.5)))
  expect_false(identical(pattern(500, log(0.5)), a))
  # Negative seeds are seeds too.
  useed(-5)
  c1 <- pattern(200, log(0.3))
  useed(-5)
  expect_identical(pattern(200, log(0.3)), c1)
  expect_identical(.Fortran("unifseed", 3L, PACKAGE = "curesampler")[[1]], 3L)
})

test_that("mhstep neither reads nor advances R's generator", {
  set.seed(42)
  before <- .Random.seed
  invisible(pattern(100, log(0.5)))
  expect_identical(.Random.seed, before)
})

test_that("the uniform stream is uniform enough: acceptance rates", {
  useed(77)
  n <- 20000
  for (p in c(exp(-1), 0.05, 0.5, 0.9)) {
    freq <- mean(pattern(n, log(p)))
    expect_lt(abs(freq - p), 4 * sqrt(p * (1 - p) / n))
  }
})
