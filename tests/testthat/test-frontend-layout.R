layout_of <- function(d, nbins, ndx = 1, order = 2, cure = ~ x,
                      formula = survival::Surv(start, stop, event) ~ z,
                      boundary = NULL) {
  fr <- curesampler:::frame_read(formula, cure, d, d$id)
  rows <- curesampler:::check_rows(fr)
  curesampler:::layout_build(fr, rows, nbins, ndx, order, boundary)$layout
}

test_that("a subject with two theta records is laid out record by record", {
  L <- layout_of(frontend_rows(), nbins = 8)
  expect_identical(L$number_of_subject, 2L)
  expect_identical(L$number_of_record_theta, 3L)
  expect_identical(L$number_of_record_cox, 4L)
  expect_identical(L$number_of_measurement_psubject, c(3L, 1L))
  expect_identical(L$begin, c(0, 1, 0, 0))
  expect_identical(L$event, c(0, 0, 1, 0))
  # width 0.5: stop 1 and 2 lie on edges and end the bins they close.
  expect_identical(L$width, 0.5)
  expect_identical(L$upto, c(2L, 5L, 4L, 8L))
  expect_identical(unname(L$x), cbind(1, c(5, 7, 6)))
  expect_identical(unname(L$w), cbind(c(0, 1, 0, 1)))
  expect_identical(L$nsplines_bd, 4L)
  expect_identical(L$rank_penalty, 4L)
  expect_identical(L$penalty_bd, matrix(c(1, -2, 1, 0, -2, 5, -4, 1,
                                          1, -4, 5, -2, 0, 1, -2, 1), 4))
  # ndx = 1 over [0, 4]: the basis at the right end is (0, 1, 4, 1) / 6.
  expect_equal(L$sb_bd[4, ], c(0, 1, 4, 1) / 6)
  expect_equal(rowSums(L$sbm_bd), rep(1, 8))
  expect_silent(curesampler:::layout_validate(L))
})

test_that("the layout of one subject with two theta records matches its hand-made form", {
  d <- data.frame(id = 1, start = c(0, 0.5, 0), stop = c(0.5, 1, 0.75),
                  event = c(0, 0, 1), z = c(0, 1, 0), x = c(0, 0, 1))
  L <- layout_of(d, nbins = 4, cure = ~ x - 1)
  expect_identical(L$begin, c(0, 1, 0))
  expect_identical(L$upto, c(2L, 4L, 3L))
  expect_identical(L$width, 0.25)
  expect_identical(L$number_of_measurement_psubject, 3L)
  expect_identical(unname(L$x), cbind(c(0, 1)))
  expect_identical(unname(L$w), cbind(c(0, 1, 0)))
})

test_that("upto at and next to bin edges", {
  # Edges are b * tmax / nbins: 0.3 is the third edge of [0, 1] in tenths.
  cases <- data.frame(stop = c(0.1, 0.3, 0.3 + 2^-53, 0.7, 0.7 - 2^-53, 1,
                               1e-9),
                      upto = c(1L, 3L, 4L, 7L, 7L, 10L, 1L))
  got <- curesampler:::layout_upto(cases$stop, 1, 10)
  expect_identical(got, cases$upto)
  # Through the data path too, with continuing rows in the same bin.
  d <- data.frame(id = c(1, 1, 1, 2), start = c(0, 0.3, 0.31, 0),
                  stop = c(0.3, 0.31, 0.6, 1), event = 0, z = 0, x = 1)
  L <- layout_of(d, nbins = 10)
  expect_identical(L$upto, c(3L, 4L, 6L, 10L))
  expect_identical(layout_of(d, nbins = 1)$upto, rep(1L, 4))
})

test_that("subjects go in order of id, rows keep their order", {
  d <- frontend_rows()
  d$id <- c("b", "b", "b", "a")
  L <- layout_of(d, nbins = 8)
  expect_identical(L$number_of_measurement_psubject, c(1L, 3L))
  expect_identical(L$upto, c(8L, 2L, 5L, 4L))
  expect_identical(L$begin, c(0, 0, 1, 0))
  expect_identical(unname(L$x[, 2]), c(6, 5, 7))
})

test_that("factors get treatment contrasts and no latent intercept", {
  d <- frontend_rows()
  d$g <- factor(c("u", "v", "w", "u"))
  L <- layout_of(d, nbins = 8, formula = survival::Surv(start, stop, event) ~ g,
                 cure = ~ 1)
  expect_identical(colnames(L$w), c("gv", "gw"))
  expect_identical(colnames(L$x), "(Intercept)")
  expect_identical(dim(L$x), c(3L, 1L))
})

test_that("Surv(time, event) gives one row per subject starting at 0", {
  d <- data.frame(id = 1:3, time = c(1, 2, 3), status = c(1, 0, 1), z = 0,
                  x = 1)
  L <- layout_of(d, nbins = 3, formula = survival::Surv(time, status) ~ z)
  expect_identical(L$upto, 1:3)
  expect_identical(L$number_of_record_theta, 3L)
})

test_that("only splines lying beyond the data may be fixed", {
  d <- frontend_rows()
  # Splines over [0, 8] with dx = 0.8: spline j is zero on [0, 4] for j >= 9.
  L <- layout_of(d, nbins = 8, ndx = 10, boundary = 8)
  expect_identical(curesampler:::fit_n_estimate(8, L), 8L)
  expect_error(curesampler:::fit_n_estimate(7, L), "spline 8")
  L0 <- layout_of(d, nbins = 8, ndx = 10)
  expect_identical(curesampler:::fit_n_estimate(NULL, L0), 13L)
  expect_error(curesampler:::fit_n_estimate(12, L0), "support covers")
})
