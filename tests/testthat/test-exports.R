# Hosts find the library's routines by their exported names (the name plus
# one underscore), whatever R's registration table holds.
test_that("every exported routine is found by its symbol name", {
  routines <- c("promtimectd", "logpost", "mhstep", "cubicbsplines", "seq",
                "penmat", "coefbin", "cholesky", "inverse", "covariance",
                "rnorm", "rgamma", "rndstart", "rndend", "normrnd", "poisrnd",
                "betarnd", "normcdf", "gammarnd", "gammadens", "gammacdf",
                "gammaquant", "unifseed")
  for (r in routines) {
    expect_true(is.loaded(paste0(r, "_"), PACKAGE = "curesampler"), label = r)
  }
  # .Fortran appends the underscore itself
  res <- .Fortran("coefbin", 3L, res = double(4), PACKAGE = "curesampler")$res
  expect_identical(res, c(1, 3, 3, 1))
})
