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

test_that(".Fortran(\"logpost\") reaches logpost_ but not its value, as documented", {
  d <- fixture_layout()
  args <- unname(curesampler:::logpost_args(d, fixture_state()))
  res <- do.call(.Fortran, c(list("logpost"), args, PACKAGE = "curesampler"))
  # the arguments come back, the log-posterior does not
  expect_identical(length(res), 26L)
  expect_false(any(vapply(res, identical, logical(1), log_posterior(d, fixture_state()))))
  rd <- tools::Rd_db("curesampler")[["curesampler-package.Rd"]]
  txt <- paste(utils::capture.output(tools::Rd2txt(rd)), collapse = " ")
  txt <- gsub("'", "", gsub("\\s+", " ", txt))
  expect_match(txt, '.Fortran("logpost", ..., PACKAGE = "curesampler") does reach logpost_ by dynamic look-up',
               fixed = TRUE)
  expect_match(txt, "discards return values, so the value is lost", fixed = TRUE)
})
