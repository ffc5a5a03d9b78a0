# The four-at-a-time exp, log, log1p and expm1 of the adaptive driver: their
# accuracy against R's own, their edges, and the tails of short arrays.

vmath <- function(x, fn) {
  .Call(curesampler:::C_vector_math_call, as.double(x),
        match(fn, c("exp", "log", "log1p", "expm1")))
}

# Distance in units of the last place of the reference.
ulps <- function(got, ref) {
  ulp <- 2^(floor(log2(abs(ref))) - 52)
  ulp[abs(ref) < 2^-1022] <- 2^-1074
  abs(got - ref) / ulp
}

test_that("each function is within its bound of R's over its domain", {
  set.seed(7)
  cases <- list(
    list(fn = "exp", x = c(runif(4e4, -745, 709.78), runif(4e4, -1, 1)), max = 2),
    list(fn = "log", x = c(exp(runif(4e4, -744, 709)), runif(4e4, 0.5, 2)), max = 2),
    list(fn = "log1p", x = c(exp(runif(4e4, -700, 700)), runif(4e4, -0.999, 1)),
         max = 2),
    list(fn = "expm1", x = c(runif(4e4, -745, 709.78), runif(4e4, -2, 2),
                             exp(runif(4e4, -700, -1))), max = 3))
  for (cs in cases) {
    ref <- match.fun(cs$fn)(cs$x)
    err <- ulps(vmath(cs$x, cs$fn), ref)
    expect_true(all(is.finite(err)), info = cs$fn)
    expect_lt(max(err), cs$max, label = paste("worst ulps of", cs$fn))
  }
})

test_that("the edges are those of R's functions, signed zeros included", {
  x <- c(0, -0, Inf, -Inf, NaN, NA, 5e-324, 2.2250738585072014e-308, 1e-310,
         -1, 1, -745.2, -746, -800, 709.78, 709.79, 710, 1000, 2^53, 1e308,
         -1 + 2^-53, -1e-300, 1e-300)
  for (fn in c("exp", "log", "log1p", "expm1")) {
    ref <- suppressWarnings(match.fun(fn)(x))
    got <- vmath(x, fn)
    exact <- !is.finite(ref) | ref == 0 | abs(ref) == 1
    expect_identical(got[exact], ref[exact], info = fn)
    expect_identical(sign(1 / got[exact & ref == 0]), sign(1 / ref[exact & ref == 0]),
                     info = fn)
    expect_true(all(ulps(got[!exact], ref[!exact]) < 3), info = fn)
  }
})

test_that("arrays of any length give each entry its own value", {
  set.seed(8)
  x <- runif(11, -3, 3)
  for (fn in c("exp", "log1p", "expm1")) {
    one <- vapply(x, function(v) vmath(v, fn), double(1))
    for (n in 0:11) expect_identical(vmath(x[seq_len(n)], fn), one[seq_len(n)])
  }
  expect_error(.Call(curesampler:::C_vector_math_call, 1, 5L), "'which'")
})
