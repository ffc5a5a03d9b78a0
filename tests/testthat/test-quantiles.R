# The compiled row quantiles of the prediction bands against R's quantile().

test_that("row quantiles are R's type 7 quantiles to the bit", {
  rq <- function(m, p) .Call(curesampler:::C_row_quantiles_call, m, p)
  ref <- function(m, p) {
    t(apply(m, 1L, function(v) {
      if (anyNA(v)) rep(NA_real_, length(p)) else
        stats::quantile(v, p, names = FALSE)
    }))
  }
  set.seed(1)
  p <- c(0, 0.025, 0.5, 0.975, 1)
  cases <- list(
    random = matrix(rnorm(40 * 500), 40),
    ties = matrix(sample(c(0.1, 0.2, 0.3), 30 * 7, TRUE), 30),
    "one draw" = matrix(rnorm(5), 5),
    "two draws" = matrix(rnorm(10), 5),
    infinite = rbind(c(-Inf, 1, 2, Inf), c(Inf, Inf, 1, 2), c(1, 2, 3, 4)),
    "one row" = matrix(runif(999), 1))
  for (nm in names(cases)) {
    m <- cases[[nm]]
    expect_identical(rq(m, p), matrix(ref(m, p), nrow(m)), info = nm)
  }
  # A row with a missing value has no quantiles, the others still do.
  m <- cases$random[1:3, ]
  m[2, 7] <- NaN
  m[3, 9] <- NA
  got <- rq(m, c(0.1, 0.9))
  expect_identical(got[1, ], stats::quantile(m[1, ], c(0.1, 0.9), names = FALSE))
  expect_true(all(is.na(got[2:3, ])))
  expect_identical(dim(rq(matrix(0, 0, 4), p)), c(0L, 5L))
  expect_error(rq(m, 1.5), "'probs' must lie in \\[0, 1\\]")
  expect_error(rq(1:3, 0.5), "'m' must be a double matrix")
})
